#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace ilx {

// The engine's Euler convention, in degrees: x is pitch about X, y is yaw about Y, z is roll
// about Z, and the rotation of (x, y, z) is yaw × pitch × roll (roll applied first). glm's own
// Euler helpers follow other conventions and are not used for transforms.

// Rotation of Euler angles in degrees.
glm::quat quatFromEulerDeg(const glm::vec3& eulerDeg);

// Euler angles in degrees of a unit quaternion: pitch in [-90, 90], yaw and roll in
// [-180, 180]. When the pitch reaches ±90 (|2(qx·qw − qy·qz)| ≥ 0.99999) yaw and roll turn
// about the same axis; roll is then 0 and yaw carries the whole turn, so that
// quatFromEulerDeg gives the rotation back.
glm::vec3 eulerDegFromQuat(const glm::quat& rotation);

} // namespace ilx
