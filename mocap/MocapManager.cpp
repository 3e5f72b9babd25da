/*
 * Drives one SDK application: connect or attach stores its interface and handle, pollEvents drains
 * the queued events through handleEvent, and update advances the Fast A countdown and poses the
 * avatar. Each avatar update is read into avatarFrame_, converted with the server's length unit,
 * announced to listeners and queued into the robot. Commands go out through queueCommand. Replies
 * name no command, so calibrating_ and otherCommandsAwaiting_ record what is outstanding and
 * handleResult attributes each result from them. Connecting, attaching and disconnecting all reset
 * that bookkeeping through forgetCommandState.
 */
#include "mocap/MocapManager.h"

#include "engine/src/core/Log.h"
#include "mocap/AvatarFrameReader.h"
#include "mocap/MocapConnection.h"
#include "retarget/Robot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace oru {

namespace {

// Interface names looked up through lumivoInterface on each use.
constexpr const char* kAvatarId = "ILMXAvatar_005";
constexpr const char* kJointId = "ILMXJoint_004";
constexpr const char* kCommandId = "ILMXCommand_002";
constexpr const char* kProgressId = "ILMXCalibrateMotionProgress_001";

// Required calibration items taken, and bytes taken of one item name.
constexpr uint32_t kMaxRequiredItems = 256;
// Caps a single required-item name; a longer reported length is cut to this many bytes.
constexpr uint32_t kMaxItemNameBytes = 4096;
// Buffer for the current calibration step's name, shared by the step report and the reply check.
constexpr uint32_t kStepNameBufferBytes = 256;

// Seconds from requestFastA until the Fast A command is queued.
constexpr float kFastACountdownS = 3.0f;
// Integer parameter set at index 0 on every capture command.
constexpr int32_t kCaptureParameter = 2471;

// Text the SDK wrote into a buffer, up to its NUL and never beyond the buffer.
std::string textIn(const char* buffer, size_t bufferBytes) {
    // strnlen stops at the buffer's end, so a 256-byte buffer with no NUL yields 256 characters.
    return std::string(buffer, strnlen(buffer, bufferBytes));
}

} // namespace

MocapManager::MocapManager(Robot* robot, LumivoEntryPoints sdk) : sdk_(sdk), robot_(robot) {}

MocapManager::~MocapManager() {
    try {
        // Catches std::exception so that a failed close is logged.
        disconnect();
    } catch (const std::exception& error) {
        ILX_ERROR("Mocap disconnect on shut-down failed: {}", error.what());
    }
}

void MocapManager::addMessageListener(MocapMessageListener listener) {
    messageListeners_.push_back(std::move(listener));
}

void MocapManager::addAvatarUpdateListener(AvatarUpdateListener listener) {
    avatarUpdateListeners_.push_back(std::move(listener));
}

void MocapManager::notify(const std::string& message) {
    // The pointer a listener receives is valid only during its call.
    for (const MocapMessageListener& listener : messageListeners_) listener(message.c_str());
}

void MocapManager::connect(const MocapConnectionOptions& options) {
    if (applicationInterface_ != nullptr) disconnect();

    // versionString is optional in the entry points; without it the log says "(unknown)".
    const char* version = sdk_.versionString != nullptr ? sdk_.versionString() : nullptr;
    ILX_INFO("Lumivo Version: {}", version != nullptr ? version : "(unknown)");

    attach(openMocapConnection(sdk_, options, "connect"), options.positionUnit);
}

void MocapManager::attach(const MocapConnection& connection, LengthUnit positionUnit) {
    if (applicationInterface_ != nullptr) disconnect();
    // An empty connection leaves the manager disconnected.
    if (connection.applicationInterface == nullptr) return;
    applicationInterface_ = connection.applicationInterface;
    applicationHandle_ = connection.applicationHandle;
    // Every later avatar frame is converted with this unit until the next attach.
    positionUnit_ = StreamPositionUnit(positionUnit);
    connected_ = true;
    connectionLost_ = false;
    forgetCommandState();
}

void MocapManager::forgetCommandState() {
    // Replies of commands queued on an earlier connection never arrive on this one.
    calibrating_ = false;
    // Results still owed to the old connection must not be counted against new commands.
    otherCommandsAwaiting_ = 0;
    firstProgressPending_ = true;
}

void MocapManager::disconnect() {
    if (applicationInterface_ == nullptr) return;
    // Forgotten first: a failing close must not leave a connection that is half gone.
    const MocapConnection connection{applicationInterface_, applicationHandle_};
    applicationInterface_ = nullptr;
    applicationHandle_ = 0;
    connected_ = false;
    connectionLost_ = false;
    forgetCommandState();
    // Runs last, so a throw here finds the manager already disconnected.
    closeMocapConnection(connection);
}

void MocapManager::pollEvents() {
    if (applicationInterface_ == nullptr) return;
    // Interfaces are fetched once per poll and shared by every avatar event in it.
    const auto* avatarInterface = lumivoInterface<ILMXAvatar_005>(sdk_, kAvatarId);
    const auto* jointInterface = lumivoInterface<ILMXJoint_004>(sdk_, kJointId);

    std::vector<LMXEvent> events;
    const LMXResult pollCode = takeMocapEvents(*applicationInterface_, applicationHandle_, events);
    if (pollCode != LMX_OK) {
        ILX_ERROR("Error occur {}", pollCode);
        // The failing code is both logged and raised; no event of this poll is handled.
        throw MocapError("ILMXApplication_004 poll events", pollCode);
    }

    // Only the first failure is kept; later ones are dropped after their event was tried.
    std::exception_ptr firstFailure;
    for (const LMXEvent& event : events) {
        try {
            handleEvent(event, *avatarInterface, *jointInterface);
        } catch (...) {
            if (!firstFailure) firstFailure = std::current_exception();
        }
    }
    if (firstFailure) std::rethrow_exception(firstFailure);
}

void MocapManager::handleEvent(const LMXEvent& event, const ILMXAvatar_005& avatarInterface,
                               const ILMXJoint_004& jointInterface) {
    switch (event.kind) {
    case LMX_EVENT_AVATAR_UPDATED: {
        const AvatarFrameRead read =
            readAvatarFrame(avatarInterface, event.payload.handle, jointInterface, avatarFrame_);
        // A failed avatar read stops here: the update count, listeners and robot see nothing of
        // this event.
        throwIfFailed(read.avatarCode, "ILMXAvatar_005 joints");
        positionUnit_.apply(avatarFrame_);
        // A non-zero count is what lets update start posing the avatar.
        ++updateCount_;
        for (const AvatarUpdateListener& listener : avatarUpdateListeners_) listener();
        if (robot_ != nullptr) {
            robot_->queueAvatarFrame(avatarFrame_);
            // A joint read failure is only logged; the frame was already queued into the robot.
            if (read.jointCode != LMX_OK) ILX_ERROR("Error occur {}", read.jointCode);
        }
        break;
    }
    case LMX_EVENT_ERROR:
        ILX_ERROR("Error occur {}", event.payload.code);
        // Only these two codes mark the link as lost, and the message is sent once until attach or
        // disconnect clears the flag.
        if ((event.payload.code == LMX_ERROR_CONNECTION_LOST || event.payload.code == LMX_ERROR_LINK_INTERNAL) &&
            !connectionLost_) {
            connectionLost_ = true;
            notify("Mocap connection lost!");
        }
        break;
    case LMX_EVENT_UNUSED_1280:
        break;
    case LMX_EVENT_COMMAND_REPLY:
        // Progress replies feed the calibration messages; result replies settle the
        // outstanding-command bookkeeping. Other reply kinds are ignored.
        if (event.replyKind == LMX_REPLY_PROGRESS) {
            reportCalibrationProgress(event.payload.handle);
        } else if (event.replyKind == LMX_REPLY_RESULT) {
            handleResult(event.payload.handle);
        }
        break;
    case LMX_EVENT_NOTICE:
        // Notice codes outside 0 to 3 are ignored without a message.
        switch (event.payload.code) {
        case 0: notify("Recv Record Started Notify"); break;
        case 1: notify("Recv Record Stopped Notify"); break;
        case 2: notify("Recv Record Finished Notify"); break;
        case 3: notify("Recv System Update"); break;
        default: break;
        }
        break;
    default:
        ILX_ERROR("Unhandled event");
        break;
    }
}

void MocapManager::reportCalibrationProgress(LMXHandle command) {
    const auto* commandInterface = lumivoInterface<ILMXCommand_002>(sdk_, kCommandId);
    const auto* progressInterface =
        lumivoInterface<ILMXCalibrateMotionProgress_001>(sdk_, kProgressId);
    // The progress object is kept in progressHandle_ for the report calls that follow, replacing
    // the previous one.
    throwIfFailed(commandInterface->result(0, &progressHandle_, command), "ILMXCommand_002 result");
    // The first progress after a calibration starts lists the required items; each later one
    // reports the current step.
    if (firstProgressPending_) {
        firstProgressPending_ = false;
        sendRequiredItems(*progressInterface);
    } else {
        sendStepReport(*progressInterface);
    }
}

void MocapManager::handleResult(LMXHandle reply) {
    notify("LMXReplay_Result!");
    // A reply names no command, so whose result this is follows from what is outstanding:
    // only calibrations report progress, and with no capture or Fast A awaiting its result
    // it can only be the calibration's.
    const bool calibrationResult =
        calibrating_ && (otherCommandsAwaiting_ == 0 || replyCarriesCalibrationProgress(reply));
    // With calibrating_ set and one capture awaiting, a result whose progress object answers is
    // taken as the calibration's; any other result lowers otherCommandsAwaiting_ from 1 to 0.
    if (calibrationResult) {
        calibrating_ = false;
        firstProgressPending_ = true;
    } else if (otherCommandsAwaiting_ > 0) {
        --otherCommandsAwaiting_;
    } else {
        firstProgressPending_ = true;  // no command of ours is outstanding: start afresh
    }
}

bool MocapManager::replyCarriesCalibrationProgress(LMXHandle reply) const {
    const auto* commandInterface = lumivoInterface<ILMXCommand_002>(sdk_, kCommandId);
    const auto* progressInterface =
        lumivoInterface<ILMXCalibrateMotionProgress_001>(sdk_, kProgressId);
    LMXHandle progress = 0;
    // A result reports calibration progress when its progress object answers either the
    // required-item count or the current-step query.
    if (commandInterface->result(0, &progress, reply) != LMX_OK) return false;
    uint32_t count = 0;
    if (progressInterface->requiredCount(&count, progress) == LMX_OK) return true;
    uint32_t status = 0;
    char name[kStepNameBufferBytes] = {};
    uint32_t length = kStepNameBufferBytes;
    return progressInterface->currentStep(&status, name, &length, progress) == LMX_OK;
}

void MocapManager::sendRequiredItems(const ILMXCalibrateMotionProgress_001& progressInterface) {
    uint32_t count = 0;
    // A progress object without a required count is logged and sends no message.
    if (progressInterface.requiredCount(&count, progressHandle_) != LMX_OK) {
        ILX_INFO("During attitude calibration, no calibration status message was received.");
        return;
    }
    std::string message = "Calibration required for ";
    // At most kMaxRequiredItems names are listed, however many the count reports.
    for (uint32_t index = 0; index < std::min(count, kMaxRequiredItems); ++index) {
        uint32_t length = 0;  // bytes needed, NUL included
        // First call with a null buffer only reports the bytes needed, NUL included.
        throwIfFailed(progressInterface.requiredName(nullptr, &length, index, progressHandle_),
              "ILMXCalibrateMotionProgress_001 name length");
        // A reported length of 0 still gets a 1-byte buffer; 10000 is cut to 4096.
        std::vector<char> name(std::clamp<uint32_t>(length, 1, kMaxItemNameBytes), '\0');
        uint32_t capacity = static_cast<uint32_t>(name.size());
        throwIfFailed(progressInterface.requiredName(name.data(), &capacity, index, progressHandle_),
              "ILMXCalibrateMotionProgress_001 name");
        message += textIn(name.data(), name.size());
        // Every name is followed by a comma, giving "Calibration required for A,B,".
        message += ',';
    }
    notify(message);
}

void MocapManager::sendStepReport(const ILMXCalibrateMotionProgress_001& progressInterface) {
    uint32_t status = 0;
    char nameBuffer[kStepNameBufferBytes] = {};
    uint32_t length = kStepNameBufferBytes;
    throwIfFailed(progressInterface.currentStep(&status, nameBuffer, &length, progressHandle_),
          "ILMXCalibrateMotionProgress_001 current step");
    // Bounded by the buffer, not by the returned length, so a missing NUL cannot overrun.
    const std::string name = textIn(nameBuffer, sizeof nameBuffer);
    std::string message;
    if (status == LMX_STEP_PREPARE) {
        message = "Prepare " + name + "calibration!";
    } else if (status == LMX_STEP_COUNTDOWN) {
        uint32_t countdown = 0;
        // The countdown and progress values are looked up by the step's name.
        throwIfFailed(progressInterface.stepCountdown(&countdown, name.c_str(), progressHandle_),
              "ILMXCalibrateMotionProgress_001 countdown");
        message = "Calibrate " + name + " Countdown " + std::to_string(countdown) + "!";
    } else if (status == LMX_STEP_PROGRESS) {
        uint32_t progress = 0;
        throwIfFailed(progressInterface.stepProgress(&progress, name.c_str(), progressHandle_),
              "ILMXCalibrateMotionProgress_001 progress");
        message = "Calibrate " + name + " progress " + std::to_string(progress) + "!";
    }
    notify(message);
}

void MocapManager::queueCommand(uint32_t kind, bool withCaptureParameter) {
    const auto* commandInterface = lumivoInterface<ILMXCommand_002>(sdk_, kCommandId);
    LMXHandle command = 0;
    // Any failing step throws; the command is queued only after every earlier step succeeded.
    throwIfFailed(commandInterface->create(kind, &command), "ILMXCommand_002 create");
    if (withCaptureParameter) {
        throwIfFailed(commandInterface->setIntParameter(0, kCaptureParameter, command),
              "ILMXCommand_002 integer parameter");
    }
    throwIfFailed(applicationInterface_->queueCommand(command, applicationHandle_),
          "ILMXApplication_004 queue command");
}

void MocapManager::startCalibration() {
    if (!hasApplication()) return;
    if (calibrating_) {
        notify("Calibration already running: wait for its result!");
        return;
    }
    queueCommand(LMX_COMMAND_CALIBRATION, false);
    // Set only after queueCommand returned, so a failed queue leaves no calibration marked
    // running.
    calibrating_ = true;
    firstProgressPending_ = true;
}

void MocapManager::requestCapture() {
    if (!hasApplication()) return;
    queueCommand(LMX_COMMAND_CAPTURE, true);
    // Counted only once the command was queued, so handleResult can match its result.
    ++otherCommandsAwaiting_;
}

void MocapManager::requestFastA() {
    // Works without a connection; the connection is checked only when the countdown ends. A second
    // request restarts at 3 s.
    fastACountdownS_ = kFastACountdownS;
    notify("Ready to Fast A!");
}

void MocapManager::update(float frameDeltaS) {
    advanceFastACountdown(frameDeltaS);
    if (avatarPoser_ && updateCount_ > 0) avatarPoser_(avatarFrame_);
}

void MocapManager::advanceFastACountdown(float frameDeltaS) {
    // Also returns for NaN, since a NaN value fails the comparison.
    if (!(fastACountdownS_ > 0.0f)) return;
    // A broken clock reading (negative, NaN) must not freeze or poison the countdown.
    const float deltaS = std::isfinite(frameDeltaS) && frameDeltaS > 0.0f ? frameDeltaS : 0.0f;
    const float countdownS = fastACountdownS_;
    // Only one message per frame: from 2.5 s a 1.5 s step lands on 1.0, so "2..." is sent and
    // "1..." never is.
    if (countdownS > 2.0f && countdownS - deltaS <= 2.0f) {
        notify("2...");
    } else if (countdownS > 1.0f && countdownS - deltaS <= 1.0f) {
        notify("1...");
    }
    // From 0.5 s a 0.016 s frame leaves 0.484 s, and the early return below ends this frame.
    fastACountdownS_ = countdownS - deltaS;
    if (fastACountdownS_ > 0.0f) return;
    // Reaching exactly 0 fires too; otherwise a countdown landing on 0 would never end.
    fastACountdownS_ = 0.0f;
    // When the countdown ends without a connection, the user is told and nothing is queued.
    if (hasApplication()) {
        queueCommand(LMX_COMMAND_FAST_A, false);
        ++otherCommandsAwaiting_;
        notify("Fast A Command Sent!");
    } else {
        notify("Fast A Error: Not connected lumivo");
    }
}

} // namespace oru
