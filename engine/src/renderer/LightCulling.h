#pragma once

#include "engine/src/scene/Frustum.h"

#include <glm/vec3.hpp>

namespace ilx {

// Distance in metres at which attenuation 1 + 0.7 d + 1.8 d^2 brings the light's strongest
// channel (colour × intensity) down to 5/256; 0 when that is not a positive finite number (a
// light too dim to reach that level anywhere, or a NaN colour).
float lightRange(const glm::vec3& color, float intensity);

// A sphere meets the frustum unless it lies wholly behind one plane.
bool sphereIntersectsFrustum(const Frustum& frustum, const glm::vec3& center, float radius);

// A spot light's cone: apex, unit axis, height `range` and half angle `outerAngleRad`. A cone
// of half angle 90° or more is not a cone; it is tested as the sphere of its range.
bool coneIntersectsFrustum(const Frustum& frustum, const glm::vec3& apex, const glm::vec3& axis, float range,
                           float outerAngleRad);

} // namespace ilx
