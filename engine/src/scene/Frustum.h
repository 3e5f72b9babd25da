#pragma once

#include "engine/src/scene/BoundingBox.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <array>

namespace ilx {

// Six planes (left, right, bottom, top, near, far) of a view volume, each (n, d) with a unit
// normal n pointing inwards: a world point p is inside a plane when dot(n, p) + d >= 0.
struct Frustum {
    enum Plane { Left, Right, Bottom, Top, Near, Far };
    std::array<glm::vec4, 6> planes{};

    // The planes of a view-projection matrix with depth −1..1 (clip space |x|, |y|, |z| <= w).
    static Frustum fromViewProjection(const glm::mat4& viewProjection);
    bool contains(const glm::vec3& point) const;
    // False only when the box lies wholly outside one plane.
    bool intersects(const BoundingBox& box) const;
};

} // namespace ilx
