#pragma once

#include "mocap/LumivoSdk.h"
#include "mocap/lumivo/Lumivo.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace oru::test {

// One joint of the fake avatar, with its values in the SDK's convention and a code per read.
struct FakeJoint {
    uint32_t tag = 0;
    std::array<float, 4> localRotation{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> localPositionCm{0.0f, 0.0f, 0.0f};
    std::array<float, 4> globalRotation{0.0f, 0.0f, 0.0f, 1.0f};
    std::array<float, 3> globalPositionCm{0.0f, 0.0f, 0.0f};
    LMXResult tagCode = LMX_OK;
    LMXResult localRotationCode = LMX_OK;
    LMXResult localPositionCode = LMX_OK;
    LMXResult globalRotationCode = LMX_OK;
    LMXResult globalPositionCode = LMX_OK;
};

struct FakeCommand {
    uint32_t kind = 0;
    std::optional<int32_t> parameter0;
    bool queued = false;
};

// A scripted mocap SDK behind the real table types. Every entry appends its name (and, for
// the settings, its arguments) to `calls` and returns the code in `failures` for that name,
// LMX_OK by default. One instance serves the whole test program; tests reset it.
struct FakeLumivo {
    std::vector<std::string> calls;
    std::map<std::string, LMXResult> failures;  // call name -> code it returns
    std::set<LMXHandle> liveSettings;
    std::set<LMXHandle> liveApplications;
    LMXHandle nextHandle = 100;

    // Event queue: a poll hands out all of them (up to the count passed) and empties it.
    std::vector<LMXEvent> events;
    std::optional<LMXResult> pollCode;                // returned by every poll when set
    std::optional<uint32_t> writtenCountClaim;        // count the filling poll reports
    int pollCalls = 0;

    // The avatar of every update.
    std::vector<FakeJoint> joints;
    std::optional<uint32_t> jointCountClaim;          // count the filling list call reports
    int jointListCalls = 0;

    // Calibration progress.
    LMXHandle progressHandle = 555;
    std::vector<std::string> requiredNames;
    LMXResult requiredCountCode = LMX_OK;
    uint32_t stepStatus = 0;
    std::string stepName;
    bool stepNameUnterminated = false;  // fills the whole buffer, no NUL
    uint32_t stepCountdown = 0;
    uint32_t stepProgress = 0;
    std::vector<std::string> stepNamesAsked;  // names passed to countdown and progress

    std::map<LMXHandle, FakeCommand> commands;
    std::vector<LMXHandle> queuedCommands;

    LMXResult record(const std::string& call);
};

FakeLumivo& fakeLumivo();
LumivoEntryPoints fakeLumivoEntryPoints();
const ILMXAvatar_005* fakeAvatarInterface();
const ILMXJoint_004* fakeJointInterface();

// Whole poses of the fake avatar: all 59 joints of the avatar bone table, tags 0 to 58, with
// the clips' rest offsets (hips 96 cm above the floor, facing +Z, its left along +X).
enum class FakeAvatarPose {
    Rest,           // every local rotation identity
    LeftArmRaised,  // the rest pose with the left arm ("LeftArm") turned a quarter about +Z: straight up
};
std::vector<FakeJoint> fakeAvatarPose(FakeAvatarPose pose);

// Event records as the SDK writes them.
LMXEvent makeEvent(uint32_t kind);
LMXEvent avatarUpdatedEvent(LMXHandle avatar);
LMXEvent errorEvent(uint32_t code);
LMXEvent commandReplyEvent(LMXHandle command, uint32_t replyKind);
LMXEvent noticeEvent(uint32_t notice);

} // namespace oru::test
