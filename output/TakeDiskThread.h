#pragma once

#include "output/MotionFileWriter.h"
#include "output/MotionRecorder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oru {

// The files of one take while it is recorded: its two part files, written through by the
// recording thread, synced and finally renamed by the disk thread.
struct LiveTake {
    LiveTake(std::filesystem::path folder, const std::string& partStem);

    std::filesystem::path folder;
    std::filesystem::path jsonPartPath;  // "<start stem>.json.part"
    std::filesystem::path csvPartPath;   // "<start stem>.csv.part"
    MotionFileWriter json;
    MotionFileWriter csv;
};

// The recorder's disk thread. While a take is followed it hands newly written text to the
// disk every 20 ms (fdatasync, which takes milliseconds and must never hold up the GUI
// thread), right after a frame where it can, so that the sync is over before the next frame
// writes to the pages it writes back (a write to a page under writeback waits for it), then
// prepares the part's next pages (MotionFileWriter::syncWritten); it checks the free space
// once a second; a finished take is synced, its parts
// renamed to the stop stem (publishTakeParts) and closed, in the order takes were finished.
// The thread waits on a condition variable with a deadline between tasks; it never spins.
class TakeDiskThread {
public:
    TakeDiskThread();
    ~TakeDiskThread();  // saves every finished take first

    TakeDiskThread(const TakeDiskThread&) = delete;
    TakeDiskThread& operator=(const TakeDiskThread&) = delete;

    // Starts following `take` (syncing and space checks); the recording thread keeps writing it.
    void follow(std::shared_ptr<LiveTake> take);
    // New text in the followed take.
    void written();
    // The take has ended: no more writes from the recording thread. It is saved under `stem`
    // (the local time at its end); `reason`, when not empty, says why it ended early.
    void finish(std::shared_ptr<LiveTake> take, std::string stem, std::string reason);

    std::vector<SavedTake> takeSaved();
    void waitIdle();
    std::optional<std::uint64_t> freeBytes() const;

private:
    struct FinishJob {
        std::shared_ptr<LiveTake> take;
        std::string stem;
        std::string reason;
    };

    void run();
    SavedTake save(FinishJob& job);

    mutable std::mutex mutex_;  // guards everything below but thread_
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::shared_ptr<LiveTake> following_;
    // Text written since the last sync of the followed take. Set by the recording thread
    // without the lock and without waking this thread, which looks every kSyncInterval: a
    // wake per frame cost the recording thread a futex call and, on two cores, often its CPU.
    std::atomic<bool> written_{false};
    // Steady-clock times (ns) of the newest frame and the one before, for timing the syncs.
    std::atomic<std::int64_t> lastWriteNs_{0};
    std::atomic<std::int64_t> previousWriteNs_{0};
    std::chrono::steady_clock::time_point syncDue_;  // a sync waits no longer than this for a gap
    std::chrono::steady_clock::time_point nextSync_;
    std::chrono::steady_clock::time_point nextSpaceCheck_;
    std::optional<std::uint64_t> freeBytes_;
    std::deque<FinishJob> jobs_;
    bool saving_ = false;  // a job is being saved outside the lock
    std::vector<SavedTake> saved_;
    bool quit_ = false;
    std::thread thread_;
};

} // namespace oru
