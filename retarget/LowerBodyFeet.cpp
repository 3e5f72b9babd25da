#include "retarget/LowerBodyFeet.h"

#include "retarget/RawJointExtraction.h"
#include "robot/RotationMath.h"

#include <cmath>

namespace oru {
namespace {

// Below this horizontal length (of a unit vector or a sum of two) a direction counts as
// vertical: its heading would be rounding noise, or 0/0.
constexpr float kSmallestHorizontalLength = 1e-6f;

float horizontalLength(const glm::vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

} // namespace

void updateFeetFrame(const RobotState& state, FeetFrame& feet) {
    const glm::vec3 axisX(1.0f, 0.0f, 0.0f);
    const glm::vec3 left = rotateVector(poseRotation(state.globalRotation[bone::LeftFoot]), axisX);
    const glm::vec3 right = rotateVector(poseRotation(state.globalRotation[bone::RightFoot]), axisX);
    const float leftLength = horizontalLength(left);
    const float rightLength = horizontalLength(right);
    if (leftLength > kSmallestHorizontalLength && rightLength > kSmallestHorizontalLength) {
        const glm::vec3 sum = glm::vec3(left.x, left.y, 0.0f) / leftLength +
                              glm::vec3(right.x, right.y, 0.0f) / rightLength;
        if (horizontalLength(sum) > kSmallestHorizontalLength)
            feet.forward = normalise(sum);
    }

    const glm::vec3& leftPosition = state.globalPosition[bone::LeftFoot];
    const glm::vec3& rightPosition = state.globalPosition[bone::RightFoot];
    feet.midpointM = glm::vec3((rightPosition.x + leftPosition.x) * 0.5f,
                               (rightPosition.y + leftPosition.y) * 0.5f, 0.0f);
}

} // namespace oru
