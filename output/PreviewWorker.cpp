#include "output/PreviewWorker.h"

#include "engine/src/core/Clock.h"
#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"
#include "output/FrameRecord.h"
#include "output/PreviewMocapLink.h"
#include "retarget/JointMappingStage.h"
#include "retarget/RetargetConfig.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

namespace oru {
namespace {

// A closed receiving port fails about every other send; one line a second says so without
// flooding the terminal. Every failure is counted in the status.
constexpr std::int64_t kSendFailureReportIntervalNs = 1000000000;

} // namespace

bool readStreamingConfig(const std::filesystem::path& path, std::string& text, std::string& error) {
    const auto tooLarge = [&](std::uintmax_t bytes) {
        error = path.string() + " is too large: " + std::to_string(bytes) +
                " bytes, the streaming worker takes at most " +
                std::to_string(PreviewWorker::kMaxRetargetJsonBytes);
        return false;
    };
    // Checked before reading, so a huge file is never read whole.
    std::error_code sizeError;
    const std::uintmax_t bytes = std::filesystem::file_size(path, sizeError);
    if (!sizeError && bytes > PreviewWorker::kMaxRetargetJsonBytes) return tooLarge(bytes);
    try {
        text = ilx::readTextFile(path);
    } catch (const std::exception& failure) {
        error = failure.what();  // "Failed to open file: <path>"
        return false;
    }
    if (text.size() > PreviewWorker::kMaxRetargetJsonBytes) return tooLarge(text.size());
    // The JSON reader would take a NUL for the end of the text and load what stands before it.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos) {
        error = path.string() + " is not a valid retarget configuration: a NUL byte at byte " +
                std::to_string(nul);
        return false;
    }
    RetargetConfig probe;
    std::string parseError;
    if (!readRetargetConfig(text, probe, parseError)) {
        error = path.string() + " is not a valid retarget configuration: " + parseError;
        return false;
    }
    return true;
}

const char* toString(PreviewState state) {
    switch (state) {
    case PreviewState::Idle: return "idle";
    case PreviewState::Starting: return "starting";
    case PreviewState::Streaming: return "streaming";
    case PreviewState::Stopped: return "stopped";
    case PreviewState::Failed: return "failed";
    }
    return "unknown";
}

const char* toString(MocapLinkState state) {
    switch (state) {
    case MocapLinkState::Closed: return "closed";
    case MocapLinkState::Connecting: return "connecting";
    case MocapLinkState::Connected: return "connected";
    case MocapLinkState::Stalled: return "stalled";
    case MocapLinkState::Lost: return "lost";
    case MocapLinkState::Waiting: return "waiting";
    }
    return "unknown";
}

PreviewWorker::PreviewWorker(PreviewWorkerOptions options) : options_(options) {}

PreviewWorker::~PreviewWorker() {
    stop();
    wait();
}

bool PreviewWorker::start(const MocapConnectionOptions& options, const std::filesystem::path& retargetJsonPath,
                          std::string& error) {
    // Checked before the running stream is touched: a file that cannot be streamed leaves the
    // robot moving as it was.
    std::string configText;
    if (!readStreamingConfig(retargetJsonPath, configText, error)) {
        ILX_ERROR("Streaming not started: {}", error);
        return false;
    }
    // Two runs never share this worker: the previous one ends first, teardown included.
    stop();
    wait();
    updateStatus([](PreviewStatus& status) {
        status = PreviewStatus{};
        status.state = PreviewState::Starting;
    });
    // A list posted for an earlier run is older than the file this run reads.
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        postedMappings_.clear();
        mappingsPosted_.store(false);
    }
    runConfigPath_ = retargetJsonPath;
    // Set before the thread exists, so a stop during its set-up is never overwritten.
    running_.store(true);
    try {
        thread_ = std::thread(&PreviewWorker::threadMain, this, options, std::move(configText));
    } catch (const std::system_error& failure) {
        running_.store(false);
        error = std::string("Streaming thread could not be started: ") + failure.what();
        updateStatus([&](PreviewStatus& status) {
            status.state = PreviewState::Failed;
            status.lastError = error;
        });
        ILX_ERROR("{}", error);
        return false;
    }
    return true;
}

void PreviewWorker::stop() {
    running_.store(false);
    // Taking the lock orders the store before the worker's next check of the flag, so the
    // notification cannot fall between its check and its wait.
    { std::lock_guard<std::mutex> lock(wakeMutex_); }
    wakeCondition_.notify_all();
}

void PreviewWorker::wait() {
    if (thread_.joinable()) thread_.join();
}

namespace {

bool sameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    if (a.lexically_normal() == b.lexically_normal()) return true;
    std::error_code error;
    return std::filesystem::equivalent(a, b, error);
}

} // namespace

void PreviewWorker::postMappings(const std::filesystem::path& retargetJsonPath, std::vector<JointMapping> mappings) {
    if (!running_.load() || runConfigPath_.empty() || !sameFile(retargetJsonPath, runConfigPath_)) return;
    std::lock_guard<std::mutex> lock(postMutex_);
    postedMappings_ = std::move(mappings);
    mappingsPosted_.store(true);
}

bool PreviewWorker::takePostedMappings() {
    if (!mappingsPosted_.load()) return false;
    {
        std::lock_guard<std::mutex> lock(postMutex_);
        // Swapped, not copied: the old list goes back to be freed at the next post.
        robot_.config().retargetJoints.swap(postedMappings_);
        mappingsPosted_.store(false);
    }
    // The next step re-resolves the robot joints (resolveRobotJoints): joints kept keep their
    // index and their previous values, new ones are added.
    limiterNamesStale_ = true;
    return true;
}

void PreviewWorker::jointLimiters(JointLimiterSnapshot& out) const {
    std::lock_guard<std::mutex> lock(limiterMutex_);
    out = limiterSnapshot_;
}

void PreviewWorker::publishJointLimiters() {
    const RobotJointTable& joints = robot_.state().joints;
    std::lock_guard<std::mutex> lock(limiterMutex_);
    // Names change only with the mappings; the bits are copied into the vector's own storage.
    if (limiterNamesStale_ || limiterSnapshot_.jointNames.size() != joints.size()) {
        limiterSnapshot_.jointNames = joints.names;
        limiterNamesStale_ = false;
    }
    limitersByRobotJoint(joints, limiterSnapshot_.limiters);
    ++limiterSnapshot_.steps;
    limitersPublished_ = true;
}

void PreviewWorker::clearJointLimiters() {
    std::lock_guard<std::mutex> lock(limiterMutex_);
    limiterSnapshot_ = JointLimiterSnapshot{};
    limiterNamesStale_ = true;
    limitersPublished_ = false;
}

PreviewStatus PreviewWorker::status() const {
    std::lock_guard<std::mutex> lock(statusMutex_);
    return status_;
}

template <typename Change>
void PreviewWorker::updateStatus(Change&& change) {
    std::lock_guard<std::mutex> lock(statusMutex_);
    change(status_);
}

bool PreviewWorker::sleepFor(std::int64_t durationNs) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    return !wakeCondition_.wait_for(lock, std::chrono::nanoseconds(durationNs), [this] { return !running_.load(); });
}

bool PreviewWorker::waitUntil(std::int64_t dueNs) {
    std::unique_lock<std::mutex> lock(wakeMutex_);
    while (running_.load()) {
        const std::int64_t leftNs = dueNs - ilx::Clock::elapsedNs();
        // Nothing is ever due more than an interval ahead; a deadline further off means the
        // engine clock was reset under the worker, and waiting for it would stop the stream.
        if (leftNs <= 0 || leftNs > kSendIntervalNs) return true;
        // Waits on the steady clock; wakes early on stop (or spuriously) and checks again.
        wakeCondition_.wait_for(lock, std::chrono::nanoseconds(leftNs));
    }
    return false;
}

// What one run keeps from pass to pass.
struct PreviewWorker::Run {
    explicit Run(const LumivoEntryPoints& sdk) : link(sdk) {}

    UdpSocket socket;
    bool networkStarted = false;
    PreviewMocapLink link;
    std::string frameText;                    // the record being sent
    std::int64_t reconnectDueNs = 0;          // engine clock, while the connection is lost
    bool reconnectFailureLogged = false;      // one log line per loss, not one per attempt
    std::int64_t lastFailureReportNs = 0;     // engine clock of the last line on standard error
    bool sendFailureReported = false;
    bool editAwaitsFrame = false;  // mappings swapped in, no frame solved with them yet
};

void PreviewWorker::threadMain(MocapConnectionOptions options, std::string configText) {
    // Nothing leaves this thread: every failure becomes the run's end message.
    std::string failure;
    Run run(options_.sdk);
    clearJointLimiters();
    try {
        failure = stream(options, configText, run);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown error";
    }
    // Teardown: socket, the Robot's joints, then the mocap connection.
    if (run.networkStarted) endNetwork(run.socket);
    robot_.clearJoints();
    clearJointLimiters();
    try {
        run.link.close();
    } catch (const std::exception& error) {
        ILX_ERROR("Streaming: closing the mocap connection failed: {}", error.what());
    }

    running_.store(false);
    if (failure.empty()) {
        ILX_INFO("Streaming stopped");
    } else {
        ILX_ERROR("Streaming ended: {}", failure);
    }
    updateStatus([&](PreviewStatus& status) {
        status.state = failure.empty() ? PreviewState::Stopped : PreviewState::Failed;
        status.mocap = MocapLinkState::Closed;
        if (!failure.empty()) status.lastError = failure;
    });
}

std::string PreviewWorker::stream(const MocapConnectionOptions& options, const std::string& configText, Run& run) {
    std::string failure;
    if (!setUp(options, configText, run, failure)) return failure;

    if (lastSendDueNs_ > ilx::Clock::elapsedNs()) lastSendDueNs_ = 0;  // the clock was reset since
    std::int64_t dueNs = lastSendDueNs_ + kSendIntervalNs;
    std::int64_t lastSentAtNs = lastSendDueNs_;
    while (waitUntil(std::max(dueNs, lastSentAtNs + kShortestSpacingNs))) {
        takeMocapEvents(options, run);  // first, so the frame carries the newest update
        // An edit made since the last pass goes out in this one.
        if (takePostedMappings()) run.editAwaitsFrame = true;

        const std::int64_t nowNs = ilx::Clock::elapsedNs();
        // The datagram stands for its due time, so late wake-ups do not slow the rate down.
        // After a stall of more than an interval (a busy machine, a slow reconnect) the
        // schedule starts again from now instead of catching up in a burst; so it does when
        // the clock went back.
        const bool behind = nowNs - dueNs >= kSendIntervalNs || nowNs < lastSendDueNs_;
        const std::int64_t sendDueNs = behind ? nowNs : dueNs;
        sendFrame(run, nowNs);
        lastSendDueNs_ = sendDueNs;
        lastSentAtNs = ilx::Clock::elapsedNs();  // after the send: a pause before it counts too
        dueNs = sendDueNs + kSendIntervalNs;
    }
    return {};
}

bool PreviewWorker::setUp(const MocapConnectionOptions& options, const std::string& configText, Run& run,
                          std::string& failure) {
    // The socket first: it is cheap, and its failure spares a connection attempt.
    NetworkResult network = startNetwork();
    if (!network.ok()) {
        writeNetworkFailure(network);
        failure = network.message;
        return false;
    }
    network = createUdpSocket(run.socket);
    if (!network.ok()) {
        writeNetworkFailure(network);  // the network is already ended on this path
        failure = network.message;
        return false;
    }
    run.networkStarted = true;
    if (!running_.load()) return false;

    run.link.setAutomaticRootScale(automaticRootScaleRobotLegM_);
    if (!openMocapLink(options, run, failure)) return false;
    updateStatus([](PreviewStatus& status) { status.mocap = MocapLinkState::Connected; });
    if (!running_.load()) return false;

    if (!robot_.loadConfig(configText.c_str())) {
        failure = "retarget.json could not be loaded";
        return false;
    }
    if (rootScaleOverride_)
        robot_.config().rootScale = *rootScaleOverride_;
    updateStatus([](PreviewStatus& status) { status.state = PreviewState::Streaming; });
    ILX_INFO("Streaming to 127.0.0.1:{}", options_.destinationPort);
    return true;
}

bool PreviewWorker::openMocapLink(const MocapConnectionOptions& options, Run& run, std::string& failure) {
    updateStatus([](PreviewStatus& status) { status.mocap = MocapLinkState::Connecting; });
    bool waitLogged = false;
    while (true) {
        const std::int64_t attemptNs = ilx::Clock::elapsedNs();
        try {
            run.link.open(options);
            if (waitLogged) {
                ILX_INFO("Streaming: the mocap server is up");
                updateStatus([](PreviewStatus& status) { status.lastError.clear(); });
            }
            return true;
        } catch (const std::exception& error) {
            failure = std::string("Mocap connection failed: ") + error.what();
            if (!options_.waitForMocapServer) return false;
            if (!waitLogged) {
                ILX_WARN("Streaming: waiting for the mocap server at {}:{} ({})", options.serverIP, options.tcpPort,
                         error.what());
                waitLogged = true;
            }
            updateStatus([&](PreviewStatus& status) {
                status.mocap = MocapLinkState::Waiting;
                status.lastError = failure;
            });
        }
        // One attempt a second, counted from the attempt's start (an attempt may take a while).
        const std::int64_t leftNs = attemptNs + kReconnectIntervalNs - ilx::Clock::elapsedNs();
        if (!sleepFor(std::clamp<std::int64_t>(leftNs, 0, kReconnectIntervalNs))) {
            failure.clear();  // a stop, not a failure
            return false;
        }
    }
}

void PreviewWorker::takeMocapEvents(const MocapConnectionOptions& options, Run& run) {
    if (run.link.isOpen()) {
        const MocapPollResult polled = run.link.poll(robot_);
        if (polled.connectionLost) {
            try {
                run.link.close();
            } catch (const std::exception& error) {
                ILX_ERROR("Streaming: closing the lost mocap connection failed: {}", error.what());
            }
            run.reconnectDueNs = ilx::Clock::elapsedNs() + kReconnectIntervalNs;
            run.reconnectFailureLogged = false;
            ILX_WARN("Streaming: mocap connection lost; opening it again every second");
        }
        updateStatus([&](PreviewStatus& status) {
            status.avatarUpdates += polled.avatarUpdates;
            if (polled.connectionLost) {
                status.mocap = MocapLinkState::Lost;
                status.lastError = "Mocap connection lost";
            } else if (polled.avatarUpdates > 0) {
                status.mocap = MocapLinkState::Connected;
            } else if (polled.stalled) {
                status.mocap = MocapLinkState::Stalled;
            }
        });
        return;
    }
    if (ilx::Clock::elapsedNs() < run.reconnectDueNs) return;
    updateStatus([](PreviewStatus& status) { status.mocap = MocapLinkState::Connecting; });
    try {
        run.link.open(options);
        ILX_INFO("Streaming: mocap connection open again");
        updateStatus([](PreviewStatus& status) { status.mocap = MocapLinkState::Connected; });
    } catch (const std::exception& error) {
        if (!run.reconnectFailureLogged) {
            ILX_WARN("Streaming: mocap connection not yet back: {}", error.what());
            run.reconnectFailureLogged = true;
        }
        run.reconnectDueNs = ilx::Clock::elapsedNs() + kReconnectIntervalNs;
        updateStatus([](PreviewStatus& status) { status.mocap = MocapLinkState::Lost; });
    }
}

void PreviewWorker::sendFrame(Run& run, std::int64_t nowNs) {
    // The step measures its own time step. Without a new avatar update it does nothing and
    // the previous record goes out again, unless an edit waits: then only the mapping runs
    // again, so the stateful solver stages do not advance twice on one update.
    const bool noteLimiters = limiterNotes_.load(std::memory_order_relaxed);
    robot_.setLimiterNotes(noteLimiters);
    if (robot_.step(0.0f) || (run.editAwaitsFrame && robot_.remapLastFrame())) run.editAwaitsFrame = false;
    if (noteLimiters)
        publishJointLimiters();
    else if (limitersPublished_)
        clearJointLimiters();
    serializeFrame(robot_, run.frameText, true);
    const NetworkResult sent = sendDatagram(run.socket, run.frameText, options_.destinationPort);
    if (options_.frameStreamed) {
        try {
            options_.frameStreamed(robot_);
        } catch (const std::exception& error) {
            ILX_ERROR("Streamed frame listener: {}", error.what());
        } catch (...) {
            ILX_ERROR("Streamed frame listener failed");
        }
    }
    if (sent.ok()) {
        updateStatus([](PreviewStatus& status) { ++status.framesSent; });
        return;
    }
    if (!run.sendFailureReported || nowNs - run.lastFailureReportNs >= kSendFailureReportIntervalNs) {
        writeNetworkFailure(sent);
        run.sendFailureReported = true;
        run.lastFailureReportNs = nowNs;
    }
    updateStatus([&](PreviewStatus& status) {
        ++status.sendErrors;
        status.lastError = sent.message;
    });
}

} // namespace oru
