/*
 * Serves the avatar and joint function tables from AvatarFrame snapshots held in the
 * HandleRegistry. A joint handle packs an avatar handle with a tag through makeJointHandle and
 * splitJointHandle. Every joint read unpacks it and looks the avatar up again, so a joint handle
 * reads only while its avatar handle is still registered. Reads copy float values out of the
 * snapshot and return LMX_OK, LMX_E_INVALID_HANDLE or LMX_E_INVALID_ARGUMENT.
 */
#include "mocap/lumivo/AvatarFrame.h"
#include "mocap/lumivo/HandleRegistry.h"
#include "mocap/lumivo/InterfaceTables.h"

namespace lumivo {
namespace {

std::shared_ptr<const AvatarFrame> findAvatar(LMXHandle avatar) {
    return HandleRegistry::instance().get<AvatarFrame>(ObjectKind::Avatar, avatar);
}

LMXResult joints(LMXHandle* outJoints, std::uint32_t* inOutCount, LMXHandle avatar) {
    return guardedEntry([&]() -> LMXResult {
        // The handle is checked first, then the count pointer.
        if (!findAvatar(avatar))
            return LMX_E_INVALID_HANDLE;
        if (!inOutCount)
            return LMX_E_INVALID_ARGUMENT;
        constexpr auto total = static_cast<std::uint32_t>(oru::kAvatarBoneCount);
        // This is a two-call query. With outJoints null only the total is reported; otherwise the
        // first min(count, total) tags get handles. A buffer of 10 receives tags 0 to 9, and the
        // count comes back as the full joint total either way.
        if (outJoints) {
            const std::uint32_t written = std::min(*inOutCount, total);
            for (std::uint32_t tag = 0; tag < written; ++tag)
                outJoints[tag] = makeJointHandle(avatar, static_cast<int>(tag));
        }
        *inOutCount = total;
        return LMX_OK;
    });
}

LMXResult frameNumber(std::uint64_t* outFrameNumber, LMXHandle avatar) {
    return guardedEntry([&]() -> LMXResult {
        const auto frame = findAvatar(avatar);
        if (!frame)
            return LMX_E_INVALID_HANDLE;
        if (!outFrameNumber)
            return LMX_E_INVALID_ARGUMENT;
        *outFrameNumber = frame->frameNumber;
        return LMX_OK;
    });
}

// Reads one joint of a live avatar snapshot.
template <class Read>
LMXResult readJoint(LMXHandle joint, Read&& read) {
    return guardedEntry([&]() -> LMXResult {
        LMXHandle avatar = 0;
        int tag = 0;
        // A tag past the bone table is refused here, before it can index frame->joints.
        if (!splitJointHandle(joint, avatar, tag) || tag >= oru::kAvatarBoneCount)
            return LMX_E_INVALID_HANDLE;
        const auto frame = findAvatar(avatar);
        if (!frame)
            return LMX_E_INVALID_HANDLE;
        // The tag is passed along for tag(), which returns it rather than pose data.
        return read(frame->joints[static_cast<std::size_t>(tag)], tag);
    });
}

LMXResult writeQuat(const std::array<float, 4>& q, float* x, float* y, float* z, float* w) {
    // Every out pointer must be non-null; when one is null, none is written. Components come out
    // in x, y, z, w order.
    if (!x || !y || !z || !w)
        return LMX_E_INVALID_ARGUMENT;
    *x = q[0];
    *y = q[1];
    *z = q[2];
    *w = q[3];
    return LMX_OK;
}

LMXResult writeVec(const std::array<float, 3>& v, float* x, float* y, float* z) {
    if (!x || !y || !z)
        return LMX_E_INVALID_ARGUMENT;
    *x = v[0];
    *y = v[1];
    *z = v[2];
    return LMX_OK;
}

LMXResult localRotation(float* x, float* y, float* z, float* w, LMXHandle joint) {
    return readJoint(joint, [&](const AvatarJointPose& pose, int) { return writeQuat(pose.localRotation, x, y, z, w); });
}

LMXResult localPosition(float* x, float* y, float* z, LMXHandle joint) {
    return readJoint(joint, [&](const AvatarJointPose& pose, int) { return writeVec(pose.localPositionCm, x, y, z); });
}

LMXResult globalRotation(float* x, float* y, float* z, float* w, LMXHandle joint) {
    return readJoint(joint, [&](const AvatarJointPose& pose, int) { return writeQuat(pose.globalRotation, x, y, z, w); });
}

LMXResult globalPosition(float* x, float* y, float* z, LMXHandle joint) {
    return readJoint(joint, [&](const AvatarJointPose& pose, int) { return writeVec(pose.globalPositionCm, x, y, z); });
}

LMXResult tag(std::uint32_t* outTag, LMXHandle joint) {
    return readJoint(joint, [&](const AvatarJointPose&, int jointTag) -> LMXResult {
        if (!outTag)
            return LMX_E_INVALID_ARGUMENT;
        *outTag = static_cast<std::uint32_t>(jointTag);
        return LMX_OK;
    });
}

// Both tables are positional and must follow the slot order of ILMXAvatar_005 and ILMXJoint_004;
// the slots this code does not implement point at notSupported.
const ILMXAvatar_005 kAvatarTable = {notSupported, notSupported, joints, notSupported, frameNumber};

const ILMXJoint_004 kJointTable = {
    notSupported, localRotation, notSupported, localPosition, notSupported, notSupported,
    notSupported, notSupported,  tag,          notSupported,  notSupported, notSupported,
    notSupported, notSupported,  globalRotation, globalPosition,
};

} // namespace

const ILMXAvatar_005& avatarInterface() {
    return kAvatarTable;
}

const ILMXJoint_004& jointInterface() {
    return kJointTable;
}

} // namespace lumivo
