#pragma once

#include "retarget/BoneSample.h"
#include "retarget/SkeletonTables.h"

#include <array>
#include <cstdint>

namespace oru {

// One avatar joint of one frame as the mocap SDK hands it out (the SDK's convention, see
// retarget/AxisConvention.h): rotations are unit quaternions (x, y, z, w), positions are in
// the server's unit (centimetres). Local values are relative to the nearest present ancestor
// joint, global ones to the capture's world. A value the SDK could not give stays neutral.
struct AvatarJointRecord {
    std::array<float, 4> localRotation{0.0f, 0.0f, 0.0f, 1.0f};  // (x, y, z, w), parent frame
    std::array<float, 3> localPositionCm{0.0f, 0.0f, 0.0f};      // centimetres, parent frame
    std::array<float, 4> globalRotation{0.0f, 0.0f, 0.0f, 1.0f}; // (x, y, z, w), capture world
    std::array<float, 3> globalPositionCm{0.0f, 0.0f, 0.0f};     // centimetres, capture world
};

// The whole avatar at one frame: the one record every avatar update is read into (the mocap
// manager's and the streaming worker's reads through the SDK, the offline path's BVH rig) and
// the only way into a Robot (Robot::queueAvatarFrame). Indexed by joint tag, the avatar bone
// table's order.
struct AvatarFrameRecord {
    std::uint64_t frameNumber = 0;                             // the SDK's frame number; 0 when unread
    std::array<AvatarJointRecord, kAvatarBoneCount> joints{};  // by joint tag
    std::array<bool, kAvatarBoneCount> present{};              // the update delivered this joint

    // Every joint absent and neutral, frame number 0: the state before a read.
    void clear() { *this = AvatarFrameRecord{}; }
};

// One joint in the Robot's axis convention (rotations (-z, x, -y, w), positions (z, x, y)
// metres): the conversion every intake goes through.
BoneSample boneSampleFromAvatarJoint(const AvatarJointRecord& joint);

} // namespace oru
