/*
 * Fills an AvatarFrameRecord from one avatar update. It clears the frame, reads the frame number,
 * lists the joint handles, then reads each joint's tag and four pose values into the record slot
 * indexed by that tag. Failures of the frame number or the joint list end the read with no joint
 * present. A failed value read is logged, recorded as the last joint failure and replaced by the
 * record's neutral default.
 */
#include "mocap/AvatarFrameReader.h"

#include "engine/src/core/Log.h"
#include "mocap/AvatarJointList.h"

#include <atomic>

namespace oru {

namespace {

// The flag is shared by every thread; exchange lets only the first caller log.
std::atomic<bool> foreignTagLogged{false};

void logForeignTagOnce(uint32_t tag) {
    if (!foreignTagLogged.exchange(true)) {
        ILX_ERROR("[Lumivo] Joint tag {} is outside the avatar bone table; such joints are skipped",
                  tag);
    }
}

} // namespace

AvatarFrameRead readAvatarFrame(const ILMXAvatar_005& avatarInterface, LMXHandle avatar,
                                const ILMXJoint_004& jointInterface, AvatarFrameRecord& frame) {
    frame.clear();
    AvatarFrameRead read;
    read.avatarCode = avatarInterface.frameNumber(&frame.frameNumber, avatar);
    if (read.avatarCode != LMX_OK) {
        // The failed call may have written the frame number, so it is reset.
        frame.frameNumber = 0;
        return read;
    }
    const std::vector<LMXHandle> joints = listAvatarJoints(avatarInterface, avatar, read.avatarCode);
    if (read.avatarCode != LMX_OK) return read;

    // Returns true on success; each failure overwrites jointCode, so the last one wins.
    const auto note = [&read](LMXResult code, const char* value) {
        if (code == LMX_OK) return true;
        ILX_ERROR("[Lumivo] Cannot get joint {} {}", value, code);
        read.jointCode = code;
        return false;
    };
    for (const LMXHandle handle : joints) {
        uint32_t tag = UINT32_MAX;
        const LMXResult tagCode = jointInterface.tag(&tag, handle);
        if (tagCode != LMX_OK) {
            ILX_ERROR("[Lumivo] Cannot get joint tag {}", tagCode);
            continue;
        }
        // The tag indexes frame.joints and frame.present, so it must lie below kAvatarBoneCount.
        // Two joints with the same tag write the same slot, and the later one wins.
        if (tag >= static_cast<uint32_t>(kAvatarBoneCount)) {
            logForeignTagOnce(tag);
            continue;
        }
        AvatarJointRecord& joint = frame.joints[tag];
        // A failed read may have written part of its value: the neutral value is put back.
        const AvatarJointRecord neutral;
        auto& gr = joint.globalRotation;
        if (!note(jointInterface.globalRotation(&gr[0], &gr[1], &gr[2], &gr[3], handle), "global rotation"))
            gr = neutral.globalRotation;
        auto& gp = joint.globalPositionCm;
        if (!note(jointInterface.globalPosition(&gp[0], &gp[1], &gp[2], handle), "global position"))
            gp = neutral.globalPositionCm;
        auto& lr = joint.localRotation;
        if (!note(jointInterface.localRotation(&lr[0], &lr[1], &lr[2], &lr[3], handle), "local rotation"))
            lr = neutral.localRotation;
        auto& lp = joint.localPositionCm;
        if (!note(jointInterface.localPosition(&lp[0], &lp[1], &lp[2], handle), "local position"))
            lp = neutral.localPositionCm;
        // The joint counts as present even when some of its values fell back to neutral.
        frame.present[tag] = true;
    }
    return read;
}

} // namespace oru
