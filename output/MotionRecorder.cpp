#include "output/MotionRecorder.h"

#include "engine/src/core/Log.h"
#include "output/FrameRecord.h"
#include "output/RecorderDatagramThread.h"
#include "output/TakeDiskThread.h"
#include "output/TakeFiles.h"
#include "retarget/Robot.h"

#include <array>
#include <cerrno>
#include <exception>
#include <set>
#include <system_error>

namespace oru {
namespace {

// Part stems of takes started in the same second get "-1", "-2", ...; far more than any
// folder holds.
constexpr int kMaxPartSuffix = 9999;
// A take's size per second before its first frames tell: 90 indented records of a robot with
// about thirty joints and their CSV rows.
constexpr double kDefaultTakeBytesPerS = 90.0 * 17000.0;
// Time column of the CSV: row index times this, whatever the real capture times were.
constexpr double kCsvRowTimeS = 0.01;

// The CSV's joint columns: the names of the active map at the first capture and of every
// mapped joint, which the map holds from the Robot's first step on. A take started before
// that step still gets its columns (empty cells until the joints are solved) instead of a
// header without joints that would drop them from every row.
std::vector<std::string> csvJointNames(const Robot& robot) {
    std::set<std::string> names;
    for (const auto& [name, position] : robot.activeJointPositions())
        names.insert(name);
    for (const JointMapping& mapping : robot.config().retargetJoints)
        names.insert(mapping.retargetJoint);
    return {names.begin(), names.end()};
}

} // namespace

MotionRecorder::MotionRecorder(MotionRecorderOptions options)
    : options_(std::move(options)),
      diskThread_(std::make_unique<TakeDiskThread>()),
      lastSendReport_(std::chrono::steady_clock::now() - std::chrono::seconds(2)) {
    datagrams_ = std::make_unique<RecorderDatagramThread>([this](const NetworkResult& result) { sendFailed(result); });
}

MotionRecorder::~MotionRecorder() {
    // Closing the window during a take saves it.
    stop();
    datagrams_.reset();   // sends what was captured, then ends the thread
    diskThread_.reset();  // saves every stopped take, then ends the thread
}

template <typename Change> void MotionRecorder::updateStatus(Change&& change) {
    std::lock_guard lock(statusMutex_);
    change(status_);
}

bool MotionRecorder::start(const std::filesystem::path& projectFolder, std::string& error) {
    if (take_) {
        error = "a take is already being recorded";
        return false;
    }
    if (projectFolder.empty()) {
        error = "cannot record: no project is open";
        return false;
    }
    std::error_code status;
    if (!std::filesystem::is_directory(projectFolder, status)) {
        error = "cannot record into " + projectFolder.string() + ": not a folder";
        return false;
    }

    // Part stems from the start time; a stem whose parts exist (a take started in the same
    // second, or left by a crash) gets a suffix.
    const std::string startStem = takeStemFromLocalTime(options_.wallClock());
    std::shared_ptr<LiveTake> take;
    for (int suffix = 0; suffix <= kMaxPartSuffix && !take; ++suffix) {
        auto candidate = std::make_shared<LiveTake>(projectFolder, takeStemWithSuffix(startStem, suffix));
        std::error_code ignored;
        if (std::filesystem::exists(candidate->jsonPartPath, ignored) ||
            std::filesystem::exists(candidate->csvPartPath, ignored))
            continue;
        if (!candidate->json.open(error))
            return false;
        if (!candidate->csv.open(error)) {
            candidate->json.abandon();
            return false;
        }
        take = std::move(candidate);
    }
    if (!take) {
        error = "cannot record into " + projectFolder.string() + ": no free part file name";
        return false;
    }

    std::string socketProblem;
    UdpSocket socket;
    NetworkResult network = startNetwork();
    if (network.ok())
        network = createUdpSocket(socket);
    socketOpen_ = network.ok();
    if (socketOpen_) {
        datagrams_->begin(std::move(socket), options_.destinationPort);
    } else {
        socketProblem = network.message + "; recording without datagrams";
        ILX_WARN("Recorder: {}", socketProblem);
    }

    take_ = take;
    diskThread_->follow(take);
    const auto now = std::chrono::steady_clock::now();
    updateStatus([&](MotionRecorderStatus& s) {
        s = MotionRecorderStatus{};
        s.recording = true;
        s.bytesWritten = take->json.liveBytes();
        s.sendingDatagrams = sendDatagrams_ && socketOpen_;
        s.lastError = socketProblem;
        takeStart_ = now;
    });
    ILX_INFO("Recording into {}", take->jsonPartPath.string());
    return true;
}

void MotionRecorder::capture(const Robot& robot) noexcept {
    if (!take_)
        return;
    try {
        LiveTake& take = *take_;
        serializeFrame(robot, record_, false);
        take.json.addRecord(record_);
        if (!take.json.error().empty()) {
            endTake(take.json.error());
            return;
        }
        std::array<float, 4> rootRotation{};
        robot.rootRotation(rootRotation[0], rootRotation[1], rootRotation[2], rootRotation[3]);
        if (take.csv.frameCount() == 0)
            take.csv.setCsvJointNames(csvJointNames(robot));
        const double rowTimeS = static_cast<double>(take.csv.frameCount()) * kCsvRowTimeS;
        take.csv.addRow(rowTimeS, rootRotation, robot.state().joints, robot.activeJointValue());
        if (!take.csv.error().empty()) {
            // The two files hold the same frames: the record goes too.
            take.json.retractLastFrame();
            endTake(take.csv.error());
            return;
        }
        diskThread_->written();

        // The record goes to the sending thread (a swap of strings, no copy); record_ comes
        // back with a sent record's buffer for the next frame.
        const bool sending = sendDatagrams_ && socketOpen_;
        const bool handed = !sending || datagrams_->hand(record_);
        const std::uint64_t bytes = take.json.liveBytes() + take.csv.liveBytes();
        updateStatus([&](MotionRecorderStatus& s) {
            s.frameCount = take.json.frameCount();
            s.bytesWritten = bytes;
            s.mappedFrames = take.json.mappedFrameCount();
            s.sendingDatagrams = sending;
        });
        if (!handed)
            sendFailed({EAGAIN, "Failed to send data: the sending thread is " + std::to_string(RecorderDatagramThread::kSlots) +
                                    " frames behind"});
    } catch (const std::exception& exception) {
        // Only allocation can fail here; the frame is lost, the take goes on.
        updateStatus([&](MotionRecorderStatus& s) { s.lastError = std::string("frame not recorded: ") + exception.what(); });
    } catch (...) {
        updateStatus([&](MotionRecorderStatus& s) { s.lastError = "frame not recorded"; });
    }
}

void MotionRecorder::sendFailed(const NetworkResult& result) {
    // Written out at most once a second: a closed port fails every frame.
    const auto now = std::chrono::steady_clock::now();
    bool report = false;
    updateStatus([&](MotionRecorderStatus& s) {
        ++s.sendErrors;
        // A send that fails after the take ended (the sending thread is a frame behind) does
        // not hide why it ended.
        if (s.recording)
            s.lastError = result.message;
        report = now - lastSendReport_ >= std::chrono::seconds(1);
        if (report)
            lastSendReport_ = now;
    });
    if (report)
        writeNetworkFailure(result);
}

void MotionRecorder::stop() {
    if (take_)
        endTake({});
}

void MotionRecorder::endTake(std::string reason) {
    const std::string stopStem = takeStemFromLocalTime(options_.wallClock());
    std::shared_ptr<LiveTake> take = std::move(take_);
    take_.reset();
    if (socketOpen_)
        datagrams_->end();
    socketOpen_ = false;
    const auto now = std::chrono::steady_clock::now();
    updateStatus([&](MotionRecorderStatus& s) {
        s.recording = false;
        s.sendingDatagrams = false;
        s.elapsedS = std::chrono::duration<double>(now - takeStart_).count();
        if (!reason.empty())
            s.lastError = reason;
    });
    if (!reason.empty())
        ILX_ERROR("Recording ended: {}", reason);
    diskThread_->finish(std::move(take), stopStem, std::move(reason));
}

void MotionRecorder::setSendDatagrams(bool send) {
    if (send == sendDatagrams_)
        return;  // the editor asks at every capture
    sendDatagrams_ = send;
    updateStatus([&](MotionRecorderStatus& s) { s.sendingDatagrams = send && socketOpen_; });
}

bool MotionRecorder::recording() const {
    std::lock_guard lock(statusMutex_);
    return status_.recording;
}

MotionRecorderStatus MotionRecorder::status() const {
    MotionRecorderStatus status;
    {
        std::lock_guard lock(statusMutex_);
        status = status_;
        if (status.recording)
            status.elapsedS = std::chrono::duration<double>(std::chrono::steady_clock::now() - takeStart_).count();
    }
    if (status.recording) {
        status.freeBytes = diskThread_->freeBytes();
        // The take's own pace once a few seconds tell it.
        const double bytesPerS = status.elapsedS >= 2.0 && status.frameCount > 0
                                     ? static_cast<double>(status.bytesWritten) / status.elapsedS
                                     : kDefaultTakeBytesPerS;
        status.lowSpace = status.freeBytes && static_cast<double>(*status.freeBytes) < bytesPerS * options_.lowSpaceWarningS;
    }
    return status;
}

std::vector<SavedTake> MotionRecorder::takeSavedTakes() {
    return diskThread_->takeSaved();
}

void MotionRecorder::waitForSaves() {
    diskThread_->waitIdle();
}

void MotionRecorder::waitForDatagrams() {
    datagrams_->waitSent();
}

} // namespace oru
