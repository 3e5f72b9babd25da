#pragma once

#include "retarget/SkeletonTables.h"

#include <array>
#include <cstdint>

namespace lumivo {

// One avatar joint of one frame, as the joint table entries hand it out: rotations are unit
// quaternions (x, y, z, w), positions in the server's unit (centimetres). Local values are
// relative to the nearest present ancestor joint, global values to the server's world.
struct AvatarJointPose {
    std::array<float, 4> localRotation{0.f, 0.f, 0.f, 1.f};
    std::array<float, 3> localPositionCm{};
    std::array<float, 4> globalRotation{0.f, 0.f, 0.f, 1.f};
    std::array<float, 3> globalPositionCm{};
};

// The whole avatar at one frame, indexed by tag (avatar bone table index). Immutable once
// queued: an avatar handle is a snapshot of one of these.
struct AvatarFrame {
    std::uint64_t frameNumber = 0; // frames decoded since the application was opened, from 1
    std::array<AvatarJointPose, oru::kAvatarBoneCount> joints{};
};

} // namespace lumivo
