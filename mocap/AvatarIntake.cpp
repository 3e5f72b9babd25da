#include "mocap/AvatarIntake.h"

#include "engine/src/core/Log.h"
#include "mocap/AvatarJointList.h"
#include "retarget/AxisConvention.h"
#include "retarget/BoneSample.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <atomic>
#include <exception>

namespace oru {

namespace {

// A tag outside the table comes from a faulty SDK and would repeat with every update; one
// line says so without flooding the log at the frame rate.
std::atomic<bool> foreignTagLogged{false};

void logForeignTagOnce(uint32_t tag) {
    if (!foreignTagLogged.exchange(true)) {
        ILX_ERROR("[Lumivo] Joint tag {} is outside the avatar bone table; such joints are skipped",
                  tag);
    }
}

// The SDK's rotation (x, y, z, w) and position (centimetres) of one joint, as read.
struct SdkPose {
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float positionCm[3] = {0.0f, 0.0f, 0.0f};
};

} // namespace

int ingestAvatar(Robot& robot, const ILMXAvatar_005* avatarInterface, uint64_t avatarHandle,
                 const ILMXJoint_004* jointInterface) {
    if (avatarInterface == nullptr || jointInterface == nullptr) return LMX_E_INVALID_HANDLE;
    try {
        LMXResult listCode = LMX_OK;
        const std::vector<LMXHandle> joints =
            listAvatarJoints(*avatarInterface, avatarHandle, listCode);

        int lastFailure = LMX_OK;
        const auto note = [&lastFailure](LMXResult code) {
            if (code != LMX_OK) lastFailure = code;
        };
        for (const LMXHandle joint : joints) {
            // The tag read's code is not used: a failed read leaves the tag outside the table.
            uint32_t tag = UINT32_MAX;
            jointInterface->tag(&tag, joint);
            if (tag >= static_cast<uint32_t>(kAvatarBoneCount)) {
                logForeignTagOnce(tag);
                continue;
            }

            SdkPose global;
            SdkPose local;
            note(jointInterface->globalRotation(&global.rotation[0], &global.rotation[1],
                                                &global.rotation[2], &global.rotation[3], joint));
            note(jointInterface->globalPosition(&global.positionCm[0], &global.positionCm[1],
                                                &global.positionCm[2], joint));

            BoneSample sample;
            sample.globalRotation = robotRotationFromSdk(global.rotation[0], global.rotation[1],
                                                         global.rotation[2], global.rotation[3]);
            sample.globalPosition = robotPositionFromSdkCm(
                global.positionCm[0], global.positionCm[1], global.positionCm[2]);
            if (tag == static_cast<uint32_t>(bone::Hips) && robot.rootFollowsIntake()) {
                robot.setRootPose(sample.globalPosition, sample.globalRotation);
            }

            note(jointInterface->localRotation(&local.rotation[0], &local.rotation[1],
                                               &local.rotation[2], &local.rotation[3], joint));
            note(jointInterface->localPosition(&local.positionCm[0], &local.positionCm[1],
                                               &local.positionCm[2], joint));
            sample.localRotation = robotRotationFromSdk(local.rotation[0], local.rotation[1],
                                                        local.rotation[2], local.rotation[3]);
            sample.localPosition = robotPositionFromSdkCm(local.positionCm[0], local.positionCm[1],
                                                          local.positionCm[2]);
            robot.queueSample(static_cast<int>(tag), sample);
        }
        return lastFailure;
    } catch (const std::exception& error) {
        // Only memory can fail here; the update is lost, the caller goes on.
        ILX_ERROR("[Lumivo] Avatar intake failed: {}", error.what());
        return LMX_E_INTERNAL;
    }
}

} // namespace oru
