/*
 * Converts Assimp node matrices into glm and splits them into translation, rotation and scale.
 * toGlm reorders the row-major matrix into glm's columns. nodeLocalTransform uses isFinite to swap
 * a matrix holding NaN or infinity for the identity. decomposeTransform then reads the translation
 * from the last column and the scale and rotation from the three basis columns.
 */
#include "engine/src/resources/NodeTransform.h"

#include "engine/src/core/Log.h"

#include <assimp/scene.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_access.hpp>

#include <cmath>

namespace ilx {

bool isFinite(const glm::mat4& matrix) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(matrix[c][r])) return false;
    return true;
}

glm::mat4 toGlm(const aiMatrix4x4& m) {
    // glm's constructor takes values column by column, so each group of four is one column of the
    // Assimp matrix: a1, b1, c1, d1 is the first.
    return glm::mat4(m.a1, m.b1, m.c1, m.d1, m.a2, m.b2, m.c2, m.d2, m.a3, m.b3, m.c3, m.d3, m.a4, m.b4, m.c4, m.d4);
}

glm::mat4 nodeLocalTransform(const aiNode& node) {
    const glm::mat4 matrix = toGlm(node.mTransformation);
    if (!isFinite(matrix)) {
        ILX_WARN("Node {} has a non-finite transform; using the identity", node.mName.C_Str());
        return glm::mat4(1.0f);
    }
    return matrix;
}

DecomposedTransform decomposeTransform(const glm::mat4& matrix) {
    DecomposedTransform result;
    result.translation = glm::vec3(matrix[3]);
    glm::vec3 axes[3] = {glm::vec3(matrix[0]), glm::vec3(matrix[1]), glm::vec3(matrix[2])};
    // Each scale is the length of one basis column. For columns (2,0,0), (0,3,0), (0,0,-4) the
    // lengths are 2, 3 and 4.
    for (int i = 0; i < 3; ++i) result.scale[i] = glm::length(axes[i]);
    // A mirroring matrix keeps a proper rotation by flipping one scale.
    if (glm::dot(glm::cross(axes[0], axes[1]), axes[2]) < 0.0f) result.scale.x = -result.scale.x;
    glm::mat3 rotation(1.0f);
    for (int i = 0; i < 3; ++i)
        if (result.scale[i] != 0.0f) rotation[i] = axes[i] / result.scale[i];
    result.rotation = glm::normalize(glm::quat_cast(rotation));
    return result;
}

} // namespace ilx
