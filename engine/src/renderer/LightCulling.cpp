/*
 * Culls lights against a view frustum: a range derived from brightness, then sphere and cone tests
 * against the frustum planes.
 */
#include "engine/src/renderer/LightCulling.h"

#include <glm/common.hpp>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>

#include <cmath>

namespace ilx {

float lightRange(const glm::vec3& color, float intensity) {
    const glm::vec3 scaled = color * intensity;
    const float m = std::fmax(std::fmax(scaled.r, scaled.g), scaled.b);
    // The positive root of 1.8 d² + 0.7 d + 1 − 51.2 m = 0. For m = 1 it gives about 5.09 m. Below
    // m = 1/51.2 the result is negative or NaN.
    const float range = (std::sqrt(0.49f - (1.0f - 51.2f * m) * 7.2f) - 0.7f) / 3.6f;
    return std::isfinite(range) && range > 0.0f ? range : 0.0f;
}

bool sphereIntersectsFrustum(const Frustum& frustum, const glm::vec3& center, float radius) {
    for (const glm::vec4& plane : frustum.planes) {
        // A signed distance below −radius puts the whole sphere on the plane's negative side.
        if (glm::dot(glm::vec3(plane), center) + plane.w < -radius) {
            return false;
        }
    }
    return true;
}

bool coneIntersectsFrustum(const Frustum& frustum, const glm::vec3& apex, const glm::vec3& axis, float range,
                           float outerAngleRad) {
    // The test is negated so that a NaN angle also takes the sphere path.
    if (!(outerAngleRad < glm::half_pi<float>())) {
        return sphereIntersectsFrustum(frustum, apex, range);
    }
    const float baseRadius = std::tan(outerAngleRad) * range;
    const glm::vec3 baseCenter = apex + axis * range;
    for (const glm::vec4& plane : frustum.planes) {
        const glm::vec3 n(plane);
        // The point of the base rim furthest along the plane normal.
        glm::vec3 across = n - axis * glm::dot(n, axis);
        const float acrossLength = glm::length(across);
        const glm::vec3 rimPoint = acrossLength > 1e-6f ? baseCenter + across / acrossLength * baseRadius : baseCenter;
        // The cone is the hull of its apex and its base disc. If both the apex and the furthest
        // rim point lie behind a plane, the whole cone does.
        if (glm::dot(n, apex) + plane.w < 0.0f && glm::dot(n, rimPoint) + plane.w < 0.0f) {
            return false;
        }
    }
    return true;
}

} // namespace ilx
