#pragma once

#include "mocap/LumivoSdk.h"
#include "mocap/MocapConnectionOptions.h"
#include "output/UdpSender.h"
#include "retarget/Robot.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace oru {

// Where a run of the worker is.
enum class PreviewState {
    Idle,       // never started
    Starting,   // set-up: socket, mocap connection, configuration
    Streaming,  // sending frames
    Stopped,    // ended after a stop request
    Failed,     // ended by an error; PreviewStatus::lastError says which
};

// The worker's own mocap connection.
enum class MocapLinkState {
    Closed,      // no connection (before set-up, after the end of a run)
    Connecting,  // opening, at set-up or when reconnecting
    Connected,   // open, data arriving
    Stalled,     // open, but the server has sent nothing for more than a second
    Lost,        // gone; the worker opens it again every second until stopped
    Waiting,     // not reached at set-up; tried again every second (waitForMocapServer)
};

const char* toString(PreviewState state);
const char* toString(MocapLinkState state);

// A snapshot of the worker, readable from any thread. Counters cover the current (or last)
// run and start from 0 at every start.
struct PreviewStatus {
    PreviewState state = PreviewState::Idle;
    MocapLinkState mocap = MocapLinkState::Closed;
    std::uint64_t framesSent = 0;     // datagrams handed to the system
    std::uint64_t sendErrors = 0;     // failed sends ("Failed to send data: <errno>")
    std::uint64_t avatarUpdates = 0;  // avatar updates taken into the worker's Robot
    std::string lastError;            // the newest problem: why a failed run ended, a lost mocap
                                      // connection or the latest failed send; empty when none
};

// Called on the worker thread after each frame it streams (stepped, serialised, sent or
// failed to send), with the worker's Robot as the frame left it; a headless recorder keeps
// every streamed frame through it. It must not block; what it throws is caught and logged.
using StreamedFrameListener = std::function<void(const Robot& robot)>;

// Which limits held each robot joint of the worker's Robot back in its latest step (the
// limiter view of the editor). Copied out by PreviewWorker::jointLimiters.
struct JointLimiterSnapshot {
    std::vector<std::string> jointNames; // robot joint names, by robot joint index
    std::vector<std::uint8_t> limiters;  // JointLimiter bits (JointMappingStage.h), same order
    std::uint64_t steps = 0;             // frames streamed by the run so far; 0: no step yet
};

struct PreviewWorkerOptions {
    std::uint16_t destinationPort = kRobotControllerPort;  // on 127.0.0.1
    LumivoEntryPoints sdk;  // the mocap SDK; tests put a fake one here
    // A program running unattended (vornix-stream) waits for a mocap server that is not up yet,
    // trying once a second, instead of ending the run; the editor's worker reports and ends.
    bool waitForMocapServer = false;
    StreamedFrameListener frameStreamed;  // may be empty
};

// Reads a "retarget.json" as the streaming worker takes it: at most
// PreviewWorker::kMaxRetargetJsonBytes, no NUL byte, a valid retarget configuration. Returns
// false with the reason in `error`.
bool readStreamingConfig(const std::filesystem::path& path, std::string& text, std::string& error);

// The streaming worker: on a thread of its own it keeps its own mocap connection and its own
// Robot, takes in every avatar update, and every 1/90 s steps the Robot and sends the output
// frame record, compact, as one UDP datagram to 127.0.0.1.
//
// Pacing: the thread sleeps until the next send is due (a deadline on the engine clock's
// integer nanoseconds, moved on by one interval per send, so the rate stays exact however
// long it runs), or until stop is requested. When it wakes it polls the mocap link, steps,
// serialises and sends. Due times are always more than 0.011111111 s apart, and two sends
// at least half an interval; after a stall longer than an interval the schedule starts
// again from now instead of catching up.
//
// Failures end the run with PreviewState::Failed and a message in the status; none of them
// ends the process: the UDP socket cannot be made, the mocap server cannot be reached at
// set-up (unless waitForMocapServer: then the run waits in MocapLinkState::Waiting, trying
// once a second, until the server is up or stop is requested), a failed SDK call or intake
// while streaming. A failed send is counted and reported
// (on standard error, at most once a second) and the stream goes on. A mocap connection
// lost while streaming is opened again every second; meanwhile the last frame keeps going out.
//
// Threads: start, stop and wait belong to the owner's thread; status and running may be
// called from any thread. The owner's destruction stops the run and waits for its thread.
class PreviewWorker {
public:
    // The largest "retarget.json" taken, in bytes.
    static constexpr std::size_t kMaxRetargetJsonBytes = 1048575;
    // Due times are this far apart: the smallest whole number of nanoseconds that is more
    // than 0.011111111 s (the float nearest 1/90 s, 11111111.38 ns).
    static constexpr std::int64_t kSendIntervalNs = 11111112;
    // A pass that woke late is followed by the next one no sooner than this, so a late
    // datagram and an on-time one never reach the robot as a pair.
    static constexpr std::int64_t kShortestSpacingNs = kSendIntervalNs / 2;
    // A lost mocap connection is opened again this often.
    static constexpr std::int64_t kReconnectIntervalNs = 1000000000;

    explicit PreviewWorker(PreviewWorkerOptions options = {});
    ~PreviewWorker();

    PreviewWorker(const PreviewWorker&) = delete;
    PreviewWorker& operator=(const PreviewWorker&) = delete;

    // Reads the whole "retarget.json" at `retargetJsonPath`, then ends a previous run (waiting
    // for its thread) and starts a run with a copy of the connection options. When the file
    // cannot be read, is larger than kMaxRetargetJsonBytes or is not a valid configuration,
    // false is returned with the reason in `error` (also logged) and a running stream goes on.
    bool start(const MocapConnectionOptions& options, const std::filesystem::path& retargetJsonPath,
               std::string& error);

    // Replaces the configuration's rootScale in the runs started from now on (nothing: the
    // file's own). Call it before start, from the thread that starts the runs.
    void setRootScaleOverride(std::optional<float> rootScale) { rootScaleOverride_ = rootScale; }

    // An edited mapping list for the running stream: the worker swaps it into its Robot
    // between two steps, without a reload (the solver is not reset; each robot joint keeps its
    // previous position, so the speed limits govern the change) and streams with it from the
    // next datagram on. Ignored unless a run streams `retargetJsonPath` (the configuration the
    // run was started from): an edit of another project never reaches this robot. A newer
    // post replaces one not yet taken. A list swapped in goes out at the next send even when no
    // avatar update came since the last one: the Robot maps its last frame's raw joints again
    // (Robot::remapLastFrame), so a slow mocap source does not hold an edit back. Owner's thread.
    void postMappings(const std::filesystem::path& retargetJsonPath, std::vector<JointMapping> mappings);

    // A copy of the limiter view of the run's latest step; empty when no run has stepped
    // (or the run ended), or while the notes are off. Any thread.
    void jointLimiters(JointLimiterSnapshot& out) const;

    // Whether the steps note the limiter view (on by default); a program that shows none turns
    // it off, and the steps skip the notes (Robot::setLimiterNotes). Taken from the next pass
    // on. Any thread.
    void setJointLimiterNotes(bool on) { limiterNotes_.store(on, std::memory_order_relaxed); }

    // Root scale "auto" in the runs started from now on: the robot's leg (metres,
    // robotLegLengthM) over the performer's rest leg, hips to feet, of a run's first avatar
    // update with legs; kept for the run (a reconnect does not change it). Before that update
    // the configuration's (or the override's) scale holds. 0 turns it off. Call it before
    // start, from the thread that starts the runs.
    void setAutomaticRootScale(double robotLegM) { automaticRootScaleRobotLegM_ = robotLegM; }

    // Asks the run to end and returns at once. The thread wakes at once, finishes the pass it
    // is in and tears down (socket, Robot joints, mocap connection); a stop during set-up is
    // honoured when the step in progress returns (opening the mocap connection takes up to
    // about 2 s).
    void stop();

    // Waits for the run's thread to end; returns at once when there is none.
    void wait();

    // True from start until the run is asked to stop or ends by itself.
    bool running() const { return running_.load(); }

    PreviewStatus status() const;

private:
    struct Run;

    void threadMain(MocapConnectionOptions options, std::string configText);
    // The run from set-up to stop; returns why it failed, or nothing after a stop.
    std::string stream(const MocapConnectionOptions& options, const std::string& configText, Run& run);
    // Socket, mocap connection, configuration; false (with `failure` set unless it was a stop)
    // when the run cannot stream.
    bool setUp(const MocapConnectionOptions& options, const std::string& configText, Run& run, std::string& failure);
    // Every pending mocap event into the Robot, or a reconnect when one is due.
    void takeMocapEvents(const MocapConnectionOptions& options, Run& run);
    // Step, record, datagram, and the counting and reporting of its outcome.
    void sendFrame(Run& run, std::int64_t nowNs);
    // The newest posted mapping list into the Robot, when there is one; true when one was.
    bool takePostedMappings();
    void publishJointLimiters();
    void clearJointLimiters();
    bool waitUntil(std::int64_t dueNs);  // false when stop was requested
    bool sleepFor(std::int64_t durationNs);  // false when stop was requested
    // Opens the mocap connection at set-up, waiting for the server when the options say so.
    bool openMocapLink(const MocapConnectionOptions& options, Run& run, std::string& failure);
    template <typename Change> void updateStatus(Change&& change);

    PreviewWorkerOptions options_;
    Robot robot_;  // driven by the worker thread only while a run lives
    std::optional<float> rootScaleOverride_; // written before a run starts, read by it
    double automaticRootScaleRobotLegM_ = 0.0; // likewise; 0: no automatic root scale
    std::atomic<bool> running_{false};
    std::mutex wakeMutex_;  // pairs with wakeCondition_ and running_
    std::condition_variable wakeCondition_;
    mutable std::mutex statusMutex_;  // guards status_
    PreviewStatus status_;
    // Due time of the last datagram on the engine clock, kept across runs so a quick restart
    // cannot send sooner than an interval after the previous run's last datagram. Worker
    // thread only (runs never overlap).
    std::int64_t lastSendDueNs_ = 0;
    std::thread thread_;

    std::filesystem::path runConfigPath_;  // the run's "retarget.json"; owner's thread only
    std::mutex postMutex_;                 // guards postedMappings_
    std::vector<JointMapping> postedMappings_;
    std::atomic<bool> mappingsPosted_{false}; // a list waits in postedMappings_
    mutable std::mutex limiterMutex_;      // guards limiterSnapshot_
    JointLimiterSnapshot limiterSnapshot_;
    bool limiterNamesStale_ = true;        // worker thread: the Robot's joints changed since the
                                           // names were copied
    std::atomic<bool> limiterNotes_{true};
    bool limitersPublished_ = false;       // worker thread: the snapshot holds a step's notes
};

} // namespace oru
