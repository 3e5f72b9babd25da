#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace ilx {

// What became of one text handed to a FileSaver.
struct FileSaveOutcome {
    std::filesystem::path path;
    std::uint64_t ticket = 0; // save()'s ticket of the text written (or not)
    bool saved = false;
    std::string error; // why not, when not
};

// Replaces files atomically (writeTextFile) on a thread of its own, so the caller pays only for
// handing the text over. Texts are written in the order given; a text queued for a path whose
// older text is still waiting takes its place, so the older one is never written after it (the
// newer one's outcome stands for both). The thread starts with the first save and waits on a
// condition variable; nothing it does throws past its edge.
class FileSaver {
public:
    // How a file is replaced; writeTextFile unless a test holds the writes back.
    using WriteFunction = std::function<void(const std::filesystem::path&, std::string_view)>;
    explicit FileSaver(WriteFunction write = {});
    // Writes what is still queued, then ends the thread.
    ~FileSaver();
    FileSaver(const FileSaver&) = delete;
    FileSaver& operator=(const FileSaver&) = delete;

    // Queues `text` for `path`; returns its ticket (increasing from 1). Throws only when the
    // thread cannot be started (std::system_error) or memory runs out.
    std::uint64_t save(std::filesystem::path path, std::string text);
    // Waits until every text queued so far was written or failed; false when `timeout` passed
    // first.
    bool waitUntilWritten(std::chrono::milliseconds timeout);
    // The outcomes since the last call, oldest first.
    std::vector<FileSaveOutcome> takeOutcomes();
    // A text is queued or being written.
    bool busy() const;

private:
    struct Job {
        std::filesystem::path path;
        std::string key; // pathKey(path)
        std::string text;
        std::uint64_t ticket = 0;
    };
    void run() noexcept;

    WriteFunction write_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;    // a job was queued, or the saver stops
    std::condition_variable written_; // a job was finished
    std::deque<Job> queue_;
    std::vector<FileSaveOutcome> outcomes_;
    std::uint64_t lastTicket_ = 0;
    bool writing_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace ilx
