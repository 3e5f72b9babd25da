/*
 * Builds six culling planes from a view-projection matrix and tests points and boxes against them.
 * Each plane is (normal, w), with the inside where normal·p + w ≥ 0; normalising makes that value
 * a distance.
 */
#include "engine/src/scene/Frustum.h"

#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

namespace ilx {

Frustum Frustum::fromViewProjection(const glm::mat4& viewProjection) {
    // Rows of the matrix: clip = M p, and -w <= x gives (row3 + row0) · p >= 0, and so on.
    const glm::mat4 rows = glm::transpose(viewProjection);
    Frustum f;
    f.planes[Left] = rows[3] + rows[0];
    f.planes[Right] = rows[3] - rows[0];
    f.planes[Bottom] = rows[3] + rows[1];
    f.planes[Top] = rows[3] - rows[1];
    // Near uses −w ≤ z, the clip range of projections that map depth to [−w, w].
    f.planes[Near] = rows[3] + rows[2];
    f.planes[Far] = rows[3] - rows[2];
    for (glm::vec4& plane : f.planes) {
        const float length = glm::length(glm::vec3(plane));
        // A zero-length normal from a degenerate matrix is left unscaled instead of being divided
        // by zero.
        if (length > 0.0f)
            plane /= length;
    }
    return f;
}

bool Frustum::contains(const glm::vec3& point) const {
    for (const glm::vec4& plane : planes)
        if (glm::dot(glm::vec3(plane), point) + plane.w < 0.0f)
            return false;
    return true;
}

// Only the corner furthest along each normal is tested, so a box is rejected only when it lies
// wholly behind one plane; some boxes just outside the frustum's edges still report true.
bool Frustum::intersects(const BoundingBox& box) const {
    if (box.isEmpty())
        return false;
    for (const glm::vec4& plane : planes) {
        // The corner furthest along the plane's normal.
        const glm::vec3 corner(plane.x >= 0.0f ? box.max.x : box.min.x, plane.y >= 0.0f ? box.max.y : box.min.y,
                               plane.z >= 0.0f ? box.max.z : box.min.z);
        if (glm::dot(glm::vec3(plane), corner) + plane.w < 0.0f)
            return false;
    }
    return true;
}

} // namespace ilx
