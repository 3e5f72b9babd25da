#pragma once

#include "output/UdpSender.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace oru {

class RecorderDatagramThread;
class Robot;
class TakeDiskThread;
struct LiveTake;

struct MotionRecorderOptions {
    std::uint16_t destinationPort = kRobotControllerPort;  // datagrams go to 127.0.0.1:this
    // The wall clock whose local time names the files; tests fix it.
    std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };
    // Free space below this many seconds of the take's own size per second warns (status().lowSpace).
    double lowSpaceWarningS = 600.0;
};

// A take once it has ended and its files have been dealt with.
struct SavedTake {
    std::filesystem::path jsonPath;  // "<stem>.json"; empty when the take could not be renamed
    std::filesystem::path csvPath;   // "<stem>.csv"; empty for a take without frames
    std::uint64_t frameCount = 0;    // records in the JSON file, rows in the CSV file
    // Why the take ended early or could not be saved as it should; empty when all went well.
    // Whatever happened, the frames written stay: in the files above, or in part files left
    // for recovery (named in the message).
    std::string error;
};

// What the recorder is doing; readable from any thread.
struct MotionRecorderStatus {
    bool recording = false;
    std::uint64_t frameCount = 0;    // frames of the current (or last) take
    double elapsedS = 0.0;           // steady time since the take started
    std::uint64_t bytesWritten = 0;  // JSON and CSV part files together
    std::uint64_t mappedFrames = 0;  // frames copied into the JSON part's mapping, not written
    std::optional<std::uint64_t> freeBytes;  // free space in the project folder, checked each second
    bool lowSpace = false;           // free space below MotionRecorderOptions::lowSpaceWarningS of take
    bool sendingDatagrams = false;   // the recorder's own socket is open and sending is on
    std::uint64_t sendErrors = 0;    // failed datagram sends (counted as they are sent, just after capture)
    std::string lastError;           // the newest problem (socket, send, write), empty when none
};

// The motion recorder: between start and stop, every captured frame of a Robot goes to the
// take's two files in the project folder (the indented output record to the JSON file, the
// time, root rotation and active joint positions to the CSV table, layouts of
// output/MotionFileWriter.h) and, unless turned off, as one indented datagram to 127.0.0.1.
//
// Nothing is held in memory: start creates "<start time>.json.part" and ".csv.part"; each
// capture is written through to the system at once, so a crash loses no captured frame (see
// output/TakeRecovery.h), and a disk thread hands the written text to the disk while the take
// runs, so a power loss costs at most the last two or three frames. Stop renames the parts to
// "<stop time>.json" and ".csv" (TakeFiles.h: "-1", "-2", ... when taken, nothing replaced);
// the closing sync and the renames run on the disk thread, so stop returns at once. A failed
// write ends the take as stop does, keeping every whole frame written.
//
// The recorder owns its UDP socket: when it cannot be made the take goes on without datagrams
// (the reason in the status). The datagrams go out from the recorder's own sending thread
// (RecorderDatagramThread), a few microseconds after each capture and in order. Sending is switched off while another sender (the streaming
// worker) drives the robot, so two streams never interleave.
//
// Threads: start, capture, stop and setSendDatagrams belong to one thread at a time (the GUI
// thread; the streaming worker's in vornix-stream). status, takeSavedTakes, waitForSaves and
// waitForDatagrams may be called from any thread. Destruction stops a take in progress and waits until every
// take is saved. Nothing is thrown but allocation failure; capture throws nothing at all.
class MotionRecorder {
public:
    explicit MotionRecorder(MotionRecorderOptions options = {});
    ~MotionRecorder();

    MotionRecorder(const MotionRecorder&) = delete;
    MotionRecorder& operator=(const MotionRecorder&) = delete;

    // Starts a take in `projectFolder`. Refused (false, `error` says why, nothing changes)
    // when a take is already running, without a project folder or when the part files
    // cannot be created there.
    bool start(const std::filesystem::path& projectFolder, std::string& error);

    // One frame from `robot` (after its step): nothing unless recording.
    void capture(const Robot& robot) noexcept;

    // Ends the take: no frame is captured after it; the files are synced and renamed on the
    // disk thread (takeSavedTakes reports them). Nothing while idle.
    void stop();

    // Whether captured frames also go out as datagrams (on by default).
    void setSendDatagrams(bool send);

    bool recording() const;
    MotionRecorderStatus status() const;

    // Takes saved since the last call, in the order they were stopped.
    std::vector<SavedTake> takeSavedTakes();
    // Waits until every stopped take has been saved.
    void waitForSaves();
    // Waits until every frame captured so far has gone out as a datagram (or failed to).
    void waitForDatagrams();

private:
    void endTake(std::string reason);
    void sendFailed(const NetworkResult& result);  // either thread
    template <typename Change> void updateStatus(Change&& change);

    MotionRecorderOptions options_;
    std::unique_ptr<TakeDiskThread> diskThread_;
    std::shared_ptr<LiveTake> take_;       // the take being recorded; null while idle
    std::unique_ptr<RecorderDatagramThread> datagrams_;  // owns the socket during a take
    bool socketOpen_ = false;              // this take has a socket
    bool sendDatagrams_ = true;
    std::string record_;                   // the frame being captured, reused
    mutable std::mutex statusMutex_;       // guards status_, takeStart_ and lastSendReport_
    MotionRecorderStatus status_;
    std::chrono::steady_clock::time_point takeStart_;
    std::chrono::steady_clock::time_point lastSendReport_;  // failed sends written out last
};

} // namespace oru
