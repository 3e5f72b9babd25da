/*
 * Stands in for the Lumivo SDK with fixed tables of plain functions, one per interface, handed out
 * by genericInterface according to the interface id it is asked for. All state sits in one
 * process-wide FakeLumivo that tests configure and then inspect: most functions first pass through
 * record, which logs the call text and returns the failure code a test set for that call's name.
 * Handles for settings, applications and commands are drawn from the nextHandle counter, while
 * joint handles are derived from positions in the joints list. The helpers at the end build
 * zero-filled events that tests place in the poll queue.
 */
#include "tests/mocap/FakeLumivo.h"

#include <algorithm>
#include <cstring>

namespace oru::test {

namespace {

// Joint handle 1000 + i stands for joints[i], so handle 1003 is the fourth joint.
constexpr LMXHandle kJointHandleBase = 1000;

FakeLumivo& F() { return fakeLumivo(); }

// Slots filled with this report LMX_E_NOT_SUPPORTED and are not logged.
LMXResult notProvided() { return LMX_E_NOT_SUPPORTED; }

// ---- ILMXSettings_001 ----
LMXResult settingsCreate(LMXHandle* out) {
    const LMXResult code = F().record("settings.create");
    // On a configured failure *out is left alone and no handle is used up.
    if (code != LMX_OK) return code;
    *out = F().nextHandle++;
    F().liveSettings.insert(*out);
    return LMX_OK;
}
LMXResult settingsDestroy(LMXHandle settings) {
    const LMXResult code = F().record("settings.destroy");
    // A failed destroy leaves the handle live, unlike applicationDestroy.
    if (code == LMX_OK) F().liveSettings.erase(settings);
    return code;
}
LMXResult settingsTcp(const char* ip, uint16_t port, LMXHandle) {
    // The address is part of the logged text but not of the failure key, which is only the name
    // before the first space.
    return F().record("settings.tcpServer " + std::string(ip) + ":" + std::to_string(port));
}
LMXResult settingsOption4(int32_t value, LMXHandle) {
    return F().record("settings.option4 " + std::to_string(value));
}
LMXResult settingsOption5(int32_t value, LMXHandle) {
    return F().record("settings.option5 " + std::to_string(value));
}
LMXResult settingsOption6(int32_t value, LMXHandle) {
    return F().record("settings.option6 " + std::to_string(value));
}
LMXResult settingsUdpRemote(const char* ip, uint16_t port, LMXHandle) {
    return F().record("settings.udpRemote " + std::string(ip) + ":" + std::to_string(port));
}
LMXResult settingsUdpLocal(const char* ip, uint16_t port, LMXHandle) {
    return F().record("settings.udpLocal " + std::string(ip) + ":" + std::to_string(port));
}

// Positional: each function sits in the slot of the interface member it stands for, with
// notProvided in the two gaps.
const ILMXSettings_001 kSettings = {
    settingsCreate,    settingsDestroy, notProvided, settingsTcp,       settingsOption4,
    settingsOption5,   settingsOption6, notProvided, settingsUdpRemote, settingsUdpLocal,
};

// ---- ILMXApplication_004 ----
LMXResult applicationCreate(LMXHandle* out) {
    const LMXResult code = F().record("application.create");
    if (code != LMX_OK) return code;
    *out = F().nextHandle++;
    F().liveApplications.insert(*out);
    return LMX_OK;
}
LMXResult applicationDestroy(LMXHandle application) {
    const LMXResult code = F().record("application.destroy");
    // The handle is removed before the code is returned, so a test can check cleanup after a
    // failing destroy.
    F().liveApplications.erase(application);  // destroyed even when it reports a failure
    return code;
}
LMXResult applicationAttach(LMXHandle, LMXHandle) { return F().record("application.attach"); }
LMXResult applicationOpen(LMXHandle) { return F().record("application.open"); }
LMXResult applicationClose(LMXHandle) { return F().record("application.close"); }

// Polling is neither logged nor affected by `failures`; pollCode alone makes it fail, and
// pollCalls counts every call.
LMXResult applicationPoll(LMXEvent* events, uint32_t* inOutCount, LMXHandle) {
    FakeLumivo& fake = F();
    ++fake.pollCalls;
    if (fake.pollCode) return *fake.pollCode;
    // A null array is a count query: the queue is reported but left intact.
    if (events == nullptr) {
        *inOutCount = static_cast<uint32_t>(fake.events.size());
        return fake.events.empty() ? LMX_NO_EVENT : LMX_OK;
    }
    const size_t written = std::min<size_t>(*inOutCount, fake.events.size());
    for (size_t i = 0; i < written; ++i) {
        // Each caller slot must carry its size already; on a mismatch the slots before it have
        // been filled but nothing is removed from the queue.
        if (events[i].size != sizeof(LMXEvent)) return LMX_E_INVALID_ARGUMENT;
        events[i] = fake.events[i];
    }
    // Only delivered events leave the queue: with 5 queued and room for 2, 2 are copied and 3
    // stay.
    fake.events.erase(fake.events.begin(), fake.events.begin() + static_cast<long>(written));
    *inOutCount = fake.writtenCountClaim.value_or(static_cast<uint32_t>(written));
    return written == 0 ? LMX_NO_EVENT : LMX_OK;
}

LMXResult applicationQueue(LMXHandle command, LMXHandle) {
    const LMXResult code = F().record("application.queue");
    if (code != LMX_OK) return code;
    const auto found = F().commands.find(command);
    // The call is logged even when the handle is unknown; only known commands are marked queued
    // and appended, in queue order.
    if (found == F().commands.end()) return LMX_E_INVALID_HANDLE;
    found->second.queued = true;
    F().queuedCommands.push_back(command);
    return LMX_OK;
}

const ILMXApplication_004 kApplication = {
    applicationCreate, applicationDestroy, applicationAttach, notProvided,
    applicationOpen,   notProvided,        notProvided,       notProvided,
    applicationClose,  notProvided,        notProvided,       applicationPoll,
    notProvided,       notProvided,        applicationQueue,
};

// ---- ILMXAvatar_005 ----
LMXResult avatarJoints(LMXHandle* joints, uint32_t* inOutCount, LMXHandle) {
    FakeLumivo& fake = F();
    ++fake.jointListCalls;
    // The two modes are logged under different names, so a test can fail the count query and the
    // fetch separately.
    const LMXResult code = fake.record(joints == nullptr ? "avatar.jointCount" : "avatar.joints");
    if (code != LMX_OK) return code;
    if (joints == nullptr) {
        *inOutCount = static_cast<uint32_t>(fake.joints.size());
        return LMX_OK;
    }
    const size_t written = std::min<size_t>(*inOutCount, fake.joints.size());
    // The writes stop at the caller's capacity, but the reported count stays the full joint count:
    // 5 joints and room for 3 give handles 1000 to 1002 and a count of 5.
    for (size_t i = 0; i < written; ++i) joints[i] = kJointHandleBase + i;
    *inOutCount = fake.jointCountClaim.value_or(static_cast<uint32_t>(fake.joints.size()));
    return LMX_OK;
}
LMXResult avatarFrameNumber(uint64_t* out, LMXHandle) {
    const LMXResult code = F().record("avatar.value");
    // The value written on success is always 1.
    if (code == LMX_OK) *out = 1;
    return code;
}

const ILMXAvatar_005 kAvatar = {notProvided, notProvided, avatarJoints, notProvided,
                                avatarFrameNumber};

// ---- ILMXJoint_004 ----
const FakeJoint* jointOf(LMXHandle handle) {
    // Handles below the base or past the joint list are rejected before the subtraction can wrap.
    if (handle < kJointHandleBase || handle - kJointHandleBase >= F().joints.size()) return nullptr;
    return &F().joints[handle - kJointHandleBase];
}
LMXResult jointTag(uint32_t* out, LMXHandle handle) {
    const FakeJoint* joint = jointOf(handle);
    if (joint == nullptr) return LMX_E_INVALID_HANDLE;
    // Joint calls are not logged; per-joint codes let one joint fail while the others answer.
    if (joint->tagCode != LMX_OK) return joint->tagCode;
    *out = joint->tag;
    return LMX_OK;
}
LMXResult writeRotation(const std::array<float, 4>& value, LMXResult code, float* x, float* y,
                        float* z, float* w) {
    // On failure the outputs are left as the caller had them.
    if (code != LMX_OK) return code;
    *x = value[0];
    *y = value[1];
    *z = value[2];
    *w = value[3];
    return LMX_OK;
}
LMXResult writePosition(const std::array<float, 3>& value, LMXResult code, float* x, float* y,
                        float* z) {
    if (code != LMX_OK) return code;
    *x = value[0];
    *y = value[1];
    *z = value[2];
    return LMX_OK;
}
LMXResult jointLocalRotation(float* x, float* y, float* z, float* w, LMXHandle handle) {
    const FakeJoint* joint = jointOf(handle);
    if (joint == nullptr) return LMX_E_INVALID_HANDLE;
    return writeRotation(joint->localRotation, joint->localRotationCode, x, y, z, w);
}
LMXResult jointLocalPosition(float* x, float* y, float* z, LMXHandle handle) {
    const FakeJoint* joint = jointOf(handle);
    if (joint == nullptr) return LMX_E_INVALID_HANDLE;
    return writePosition(joint->localPositionCm, joint->localPositionCode, x, y, z);
}
LMXResult jointGlobalRotation(float* x, float* y, float* z, float* w, LMXHandle handle) {
    const FakeJoint* joint = jointOf(handle);
    if (joint == nullptr) return LMX_E_INVALID_HANDLE;
    return writeRotation(joint->globalRotation, joint->globalRotationCode, x, y, z, w);
}
LMXResult jointGlobalPosition(float* x, float* y, float* z, LMXHandle handle) {
    const FakeJoint* joint = jointOf(handle);
    if (joint == nullptr) return LMX_E_INVALID_HANDLE;
    return writePosition(joint->globalPositionCm, joint->globalPositionCode, x, y, z);
}

const ILMXJoint_004 kJoint = {
    notProvided,         jointLocalRotation, notProvided,         jointLocalPosition,
    notProvided,         notProvided,        notProvided,         notProvided,
    jointTag,            notProvided,        notProvided,         notProvided,
    notProvided,         notProvided,        jointGlobalRotation, jointGlobalPosition,
};

// ---- ILMXCommand_002 ----
LMXResult commandCreate(uint32_t kind, LMXHandle* out) {
    const LMXResult code = F().record("command.create " + std::to_string(kind));
    if (code != LMX_OK) return code;
    *out = F().nextHandle++;
    // A new command has no parameter yet and is not queued.
    F().commands[*out] = FakeCommand{kind, std::nullopt, false};
    return LMX_OK;
}
LMXResult commandSetParameter(uint32_t index, int32_t value, LMXHandle command) {
    const LMXResult code = F().record("command.parameter");
    // Logging comes before the handle and index checks, so rejected calls still appear in `calls`.
    if (code != LMX_OK) return code;
    const auto found = F().commands.find(command);
    if (found == F().commands.end()) return LMX_E_INVALID_HANDLE;
    // Only parameter index 0 exists.
    if (index != 0) return LMX_E_OUT_OF_RANGE;
    found->second.parameter0 = value;
    return LMX_OK;
}
LMXResult commandResult(uint32_t index, LMXHandle* outProgress, LMXHandle) {
    const LMXResult code = F().record("command.result");
    if (code != LMX_OK) return code;
    if (index != 0) return LMX_E_OUT_OF_RANGE;
    *outProgress = F().progressHandle;
    return LMX_OK;
}

const ILMXCommand_002 kCommand = {commandCreate, notProvided, commandSetParameter,
                                  notProvided,   notProvided, commandResult};

// ---- ILMXCalibrateMotionProgress_001 ----
LMXResult progressCount(uint32_t* out, LMXHandle) {
    const LMXResult code = F().record("progress.count");
    if (code != LMX_OK) return code;
    // A second way to fail, apart from the logged-call failure, kept separate in
    // requiredCountCode.
    if (F().requiredCountCode != LMX_OK) return F().requiredCountCode;
    *out = static_cast<uint32_t>(F().requiredNames.size());
    return LMX_OK;
}
LMXResult progressName(char* buffer, uint32_t* inOutLength, uint32_t index, LMXHandle) {
    // A null buffer is a length query, logged under its own name.
    const LMXResult code = F().record(buffer == nullptr ? "progress.nameLength" : "progress.name");
    if (code != LMX_OK) return code;
    if (index >= F().requiredNames.size()) return LMX_E_OUT_OF_RANGE;
    const std::string& name = F().requiredNames[index];
    const uint32_t needed = static_cast<uint32_t>(name.size() + 1);
    // Copies a truncated, NUL-terminated name: "arms" into room for 3 gives "ar", and the reported
    // length is 5 in every case, NUL included.
    if (buffer != nullptr && *inOutLength > 0) {
        const size_t copied = std::min<size_t>(*inOutLength - 1, name.size());
        std::memcpy(buffer, name.data(), copied);
        buffer[copied] = '\0';
    }
    *inOutLength = needed;
    return LMX_OK;
}
LMXResult progressCountdown(uint32_t* out, const char* stepName, LMXHandle) {
    const LMXResult code = F().record("progress.countdown");
    if (code != LMX_OK) return code;
    // Each asked-for step name is kept so a test can check which names were passed; the answer,
    // stepCountdown, does not depend on the name.
    F().stepNamesAsked.emplace_back(stepName);
    *out = F().stepCountdown;
    return LMX_OK;
}
LMXResult progressValue(uint32_t* out, const char* stepName, LMXHandle) {
    const LMXResult code = F().record("progress.progress");
    if (code != LMX_OK) return code;
    F().stepNamesAsked.emplace_back(stepName);
    *out = F().stepProgress;
    return LMX_OK;
}
// There is no length-query mode here: `buffer` is written whenever the length allows.
LMXResult progressCurrentStep(uint32_t* outStatus, char* buffer, uint32_t* inOutLength, LMXHandle) {
    const LMXResult code = F().record("progress.currentStep");
    if (code != LMX_OK) return code;
    *outStatus = F().stepStatus;
    const std::string& name = F().stepName;
    if (F().stepNameUnterminated) {
        // A faulty SDK: the whole buffer filled, no NUL, and a length beyond the buffer.
        const size_t copied = std::min<size_t>(*inOutLength, name.size());
        std::memcpy(buffer, name.data(), copied);
        *inOutLength = static_cast<uint32_t>(name.size() + 1000);
        return LMX_OK;
    }
    if (*inOutLength > 0) {
        const size_t copied = std::min<size_t>(*inOutLength - 1, name.size());
        std::memcpy(buffer, name.data(), copied);
        buffer[copied] = '\0';
    }
    *inOutLength = static_cast<uint32_t>(name.size() + 1);
    return LMX_OK;
}

const ILMXCalibrateMotionProgress_001 kProgress = {
    progressCount, progressName, notProvided, progressCountdown, progressValue, progressCurrentStep,
};

const char* versionString() { return "Lumivo fake 1.0"; }

LMXResult genericInterface(const char* id, const void** out) {
    const std::string name(id);
    // A failure for a lookup is keyed by "interface " plus the full id, and the lookup is not
    // logged.
    if (const auto failure = F().failures.find("interface " + name); failure != F().failures.end()) {
        return failure->second;
    }
    if (name == "ILMXSettings_001") *out = &kSettings;
    else if (name == "ILMXApplication_004") *out = &kApplication;
    else if (name == "ILMXAvatar_005") *out = &kAvatar;
    else if (name == "ILMXJoint_004") *out = &kJoint;
    else if (name == "ILMXCommand_002") *out = &kCommand;
    else if (name == "ILMXCalibrateMotionProgress_001") *out = &kProgress;
    else return LMX_E_UNKNOWN_INTERFACE;
    return LMX_OK;
}

} // namespace

LMXResult FakeLumivo::record(const std::string& call) {
    calls.push_back(call);
    // A failure is keyed by the call's name without its arguments.
    const auto failure = failures.find(call.substr(0, call.find(' ')));
    return failure == failures.end() ? LMX_OK : failure->second;
}

FakeLumivo& fakeLumivo() {
    // Created on first use and kept for the whole process, so state carries over from test to test
    // unless a test clears it.
    static FakeLumivo fake;
    return fake;
}

LumivoEntryPoints fakeLumivoEntryPoints() {
    LumivoEntryPoints entryPoints;
    entryPoints.versionString = &versionString;
    entryPoints.genericInterface = &genericInterface;
    return entryPoints;
}

// The same tables genericInterface hands out, so direct calls reach the same fake state.
const ILMXAvatar_005* fakeAvatarInterface() { return &kAvatar; }
const ILMXJoint_004* fakeJointInterface() { return &kJoint; }

LMXEvent makeEvent(uint32_t kind) {
    LMXEvent event;
    // Zero-filled so unused payload fields compare as zero; the size is set to match the check in
    // applicationPoll.
    std::memset(&event, 0, sizeof event);
    event.size = sizeof event;
    event.kind = kind;
    return event;
}

LMXEvent avatarUpdatedEvent(LMXHandle avatar) {
    LMXEvent event = makeEvent(LMX_EVENT_AVATAR_UPDATED);
    event.payload.handle = avatar;
    return event;
}

LMXEvent errorEvent(uint32_t code) {
    LMXEvent event = makeEvent(LMX_EVENT_ERROR);
    event.payload.code = code;
    return event;
}

LMXEvent commandReplyEvent(LMXHandle command, uint32_t replyKind) {
    LMXEvent event = makeEvent(LMX_EVENT_COMMAND_REPLY);
    event.payload.handle = command;
    event.replyKind = replyKind;
    return event;
}

LMXEvent noticeEvent(uint32_t notice) {
    LMXEvent event = makeEvent(LMX_EVENT_NOTICE);
    event.payload.code = notice;
    return event;
}

} // namespace oru::test
