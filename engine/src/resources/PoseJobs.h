#pragma once

#include "engine/src/resources/RuntimeSkeleton.h"

#include <glm/mat4x4.hpp>

#include <vector>

namespace ilx {

struct BlendLayer {
    const std::vector<JointTransform>* transforms;
    float weight; // layers of weight 0 or less take no part
};

// Weighted blend of the layers, joint by joint. Where the layers' total weight stays below
// `threshold`, the rest pose makes up the difference, so weights near zero fade to the rest
// pose instead of dividing by nothing. Rotations are summed on one hemisphere and normalised.
// False when a layer has the wrong joint count or a weight is not finite.
bool blendLayers(const RuntimeSkeleton& skeleton, const std::vector<BlendLayer>& layers, float threshold,
                 std::vector<JointTransform>& out);

// Model-space matrix of every joint: its parent's model matrix × its local transform.
// False when `locals` has the wrong joint count.
bool localToModel(const RuntimeSkeleton& skeleton, const std::vector<JointTransform>& locals, std::vector<glm::mat4>& models);

glm::mat4 jointMatrix(const JointTransform& transform);

} // namespace ilx
