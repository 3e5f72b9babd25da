#pragma once

#include <glm/geometric.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

namespace ilx {

// Columns b×c, c×a, a×b of the upper 3 × 3 of `transform` (columns a, b, c): the inverse
// transpose times the determinant, defined for singular matrices too (zero scale gives zero,
// never NaN). The determinant's sign is kept so that a mirroring transform does not turn
// normals inward. Normals need normalising afterwards.
inline glm::mat3 normalMatrix(const glm::mat4& transform) {
    const glm::vec3 a(transform[0]), b(transform[1]), c(transform[2]);
    glm::mat3 cofactor(glm::cross(b, c), glm::cross(c, a), glm::cross(a, b));
    if (glm::dot(a, glm::cross(b, c)) < 0.0f) cofactor = -cofactor;
    return cofactor;
}

// A zero vector stays zero instead of becoming NaN. Every mesh path normalises through this
// one function, so that meshes packed by different readers hold the same bits.
inline glm::vec3 normalizedOrZero(const glm::vec3& v) {
    const float length = glm::length(v);
    return length > 0.0f ? v / length : v;
}

} // namespace ilx
