/*
 * Turns a joint's axis and angle, and the solver's root pose, into single-precision scene
 * rotations. Any non-finite or degenerate input yields an empty optional, so the caller leaves the
 * previous pose in place.
 */
#include "editor/RobotPosing.h"

#include "retarget/Robot.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace oru {
namespace {

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

} // namespace

std::optional<glm::vec3> normalisedJointAxis(const glm::vec3& axis) {
    if (!finite(axis)) return std::nullopt;
    const float length = glm::length(axis);
    if (!(length >= kMinJointAxisLength)) return std::nullopt;
    return axis / length;
}

std::optional<glm::quat> jointLocalRotation(const glm::quat& restLocalRotation, const glm::vec3& axis, float angleRad) {
    if (!std::isfinite(angleRad)) return std::nullopt;
    const auto unitAxis = normalisedJointAxis(axis);
    if (!unitAxis) return std::nullopt;
    return restLocalRotation * glm::angleAxis(angleRad, *unitAxis);
}

std::optional<RootPose> robotRootPose(const Robot& robot) {
    RootPose pose;
    robot.rootPosition(pose.positionM.x, pose.positionM.y, pose.positionM.z);
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    robot.rootRotation(x, y, z, w);
    // Glm's constructor takes w first, while the robot hands the values out as x, y, z, w.
    const glm::quat rotation(w, x, y, z);
    const float length = std::sqrt(x * x + y * y + z * z + w * w);
    if (!finite(pose.positionM) || !std::isfinite(length) || length < 1e-6f) return std::nullopt;
    // For example, a returned (x, y, z, w) of (0, 0, 0, 2) has length 2 and becomes the identity
    // (0, 0, 0, 1).
    pose.rotation = rotation / length;
    return pose;
}

} // namespace oru
