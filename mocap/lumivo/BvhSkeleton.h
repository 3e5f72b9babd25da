#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace lumivo {

// One BVH channel: a translation along or a rotation about one axis of the joint's parent frame.
enum class BvhChannel : std::uint8_t { Xposition, Yposition, Zposition, Xrotation, Yrotation, Zrotation };

inline constexpr int kMaxBvhChannelsPerJoint = 6;
inline constexpr int kMaxBvhJoints = 1024;

struct BvhJoint {
    std::string name;                   // as written after ROOT/JOINT
    int parent = -1;                    // index into BvhSkeleton::joints, -1 for a root
    std::array<double, 3> offsetCm{};   // OFFSET, in the parent's frame, server unit (cm)
    std::array<BvhChannel, kMaxBvhChannelsPerJoint> channels{};
    int channelCount = 0;
    int firstValue = 0;                 // index of this joint's first channel in a frame line
};

// A parsed BVH hierarchy. Joints are in header order, so a parent always precedes its children.
struct BvhSkeleton {
    std::vector<BvhJoint> joints;
    std::size_t valueCount = 0;  // channels over all joints: the values of one frame line
    double frameTimeS = 0.0;     // "Frame Time:", 0 when the header has none
};

} // namespace lumivo
