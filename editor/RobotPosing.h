#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <optional>

namespace oru {

class Robot;

// Axes shorter than this count as no axis (a fixed joint or a broken description).
inline constexpr float kMinJointAxisLength = 1e-6f;

// The local rotation of a robot joint at `angleRad` about `axis` (the joint's own frame; any
// length, normalised here, so "0 0 2" turns like "0 0 1" and never scales the link), applied
// after the rest rotation. Nothing when the angle or the axis is not finite or the axis is
// shorter than kMinJointAxisLength: the joint keeps its pose.
std::optional<glm::quat> jointLocalRotation(const glm::quat& restLocalRotation, const glm::vec3& axis, float angleRad);

// The unit axis, or nothing for a non-finite or too short one.
std::optional<glm::vec3> normalisedJointAxis(const glm::vec3& axis);

// The robot's root pose for the entity "robot_trans".
struct RootPose {
    glm::vec3 positionM{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // unit
};

// The solver's root position and rotation as the robot returns them (record convention),
// with the rotation normalised. Nothing when a value is not finite or the rotation is (near)
// zero: the root keeps its pose.
std::optional<RootPose> robotRootPose(const Robot& robot);

} // namespace oru
