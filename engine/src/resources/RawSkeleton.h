#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

namespace ilx {

// The most joints a skeleton may have.
inline constexpr int kMaxSkeletonJoints = 1024;

// One joint of an offline skeleton: its rest transform relative to its parent.
struct RawJoint {
    std::string name;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
    std::vector<RawJoint> children;
};

// A skeleton as it is assembled from a file, before it becomes a runtime skeleton.
struct RawSkeleton {
    std::vector<RawJoint> roots;

    // Every joint counted, depth first.
    int jointCount() const;
    // At most kMaxSkeletonJoints joints, and every rest transform finite with a non-zero
    // rotation.
    bool validate() const;
};

} // namespace ilx
