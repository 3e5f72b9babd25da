#pragma once

#include "engine/src/resources/RawSkeleton.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ilx {

// A joint's transform relative to its parent.
struct JointTransform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// The skeleton the animation jobs run on: joints in depth-first order (every parent before its
// children), their parents and rest poses.
struct RuntimeSkeleton {
    std::vector<std::string> jointNames;
    std::vector<std::int16_t> jointParents; // -1 for a root
    std::vector<JointTransform> restPose;

    std::size_t jointCount() const { return jointNames.size(); }

    // Nothing when the raw skeleton does not validate.
    static std::optional<RuntimeSkeleton> build(const RawSkeleton& raw);
};

} // namespace ilx
