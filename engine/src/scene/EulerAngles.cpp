/*
 * Converts between the engine's degree Euler angles and quaternions, doing the trigonometry in
 * double and rounding to float only at the end. quatFromEulerDeg builds one axis quaternion per
 * angle from half angles and multiplies them yaw × pitch × roll. eulerDegFromQuat reads the pitch
 * from its sine term and switches to a yaw-only answer near ±90 degrees.
 */
#include "engine/src/scene/EulerAngles.h"

#include <algorithm>
#include <cmath>

namespace ilx {
namespace {

constexpr double degPerRad = 57.29577951308232;
constexpr double radPerDeg = 0.017453292519943295;
// Beyond this the pitch is taken as ±90 and the yaw/roll split is no longer defined.
constexpr double gimbalThreshold = 0.99999;

} // namespace

glm::quat quatFromEulerDeg(const glm::vec3& eulerDeg) {
    // Half angles in double, so the product is exact to float precision.
    const double hx = 0.5 * radPerDeg * eulerDeg.x;
    const double hy = 0.5 * radPerDeg * eulerDeg.y;
    const double hz = 0.5 * radPerDeg * eulerDeg.z;
    // glm's quaternion constructor takes w first, then x, y, z.
    const glm::dquat yaw(std::cos(hy), 0.0, std::sin(hy), 0.0);
    const glm::dquat pitch(std::cos(hx), std::sin(hx), 0.0, 0.0);
    const glm::dquat roll(std::cos(hz), 0.0, 0.0, std::sin(hz));
    return glm::quat(yaw * pitch * roll);
}

glm::vec3 eulerDegFromQuat(const glm::quat& rotation) {
    const double x = rotation.x, y = rotation.y, z = rotation.z, w = rotation.w;
    const double sinPitch = 2.0 * (x * w - y * z);
    // Example: a pure 90° pitch, x = w = 0.7071, y = z = 0, gives sinPitch = 2 · 0.5 = 1, so this
    // branch returns (90, 0, 0).
    if (std::abs(sinPitch) >= gimbalThreshold) {
        const double sign = sinPitch > 0.0 ? 1.0 : -1.0;
        const double yaw = std::atan2(sign * 2.0 * (x * y - z * w), 1.0 - 2.0 * (y * y + z * z));
        return glm::vec3(static_cast<float>(sign * 90.0), static_cast<float>(yaw * degPerRad), 0.0f);
    }
    const double pitch = std::asin(std::clamp(sinPitch, -1.0, 1.0));
    const double yaw = std::atan2(2.0 * (x * z + y * w), 1.0 - 2.0 * (x * x + y * y));
    const double roll = std::atan2(2.0 * (x * y + z * w), 1.0 - 2.0 * (x * x + z * z));
    return glm::vec3(static_cast<float>(pitch * degPerRad), static_cast<float>(yaw * degPerRad),
                     static_cast<float>(roll * degPerRad));
}

} // namespace ilx
