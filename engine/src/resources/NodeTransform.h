#pragma once

#include <assimp/matrix4x4.h>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

struct aiNode;

namespace ilx {

// The importer's row-major matrix as a column-major one.
glm::mat4 toGlm(const aiMatrix4x4& matrix);

// A node's transform relative to its parent. A matrix with a non-finite entry is replaced by
// the identity, with one warning naming the node: such a node would place everything under it
// at NaN.
glm::mat4 nodeLocalTransform(const aiNode& node);

struct DecomposedTransform {
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 scale{1.0f};
};

// Translation, rotation and scale of an affine matrix (no shear). Rotation is normalised.
DecomposedTransform decomposeTransform(const glm::mat4& matrix);

bool isFinite(const glm::mat4& matrix);

} // namespace ilx
