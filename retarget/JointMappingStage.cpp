#include "retarget/JointMappingStage.h"

#include "retarget/SmoothingFilter.h"

#include <algorithm>
#include <cmath>

namespace oru {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kLargestPositionRad = 3.1241393f; // 179 degrees

float rawJointValue(const RobotState& state, int32_t rawJoint) {
    const auto found = state.rawJointValues.find(rawJoint);
    return found == state.rawJointValues.end() ? 0.0f : found->second;
}

} // namespace

void mapRobotJoints(const RetargetConfig& config, RobotState& state) {
    const float timeStepS = state.timeStepS;
    for (const JointMapping& mapping : config.retargetJoints) {
        const std::string& name = mapping.retargetJoint;
        const float previous = state.rawPosition[name];

        float position = float(mapping.sign) * wrapAngleOnce(rawJointValue(state, mapping.rawJoint)) +
                         mapping.offset * kDegreesToRadians;
        position = std::clamp(position, -kLargestPositionRad, kLargestPositionRad);
        if (config.useAngleLimit && mapping.useAngleLimit)
            position = std::min(mapping.max, std::max(mapping.min, position));
        if (config.useSpeedLimit && mapping.useSpeedLimit) {
            // A negative limit would push the joint away from its target without bound; it
            // holds the joint still instead.
            const float largestChange = std::max(0.0f, mapping.maxSpeed * timeStepS);
            if (std::fabs(position - previous) > largestChange)
                position = previous < position ? previous + largestChange : previous - largestChange;
        }
        state.rawPosition[name] = position;

        if (config.dataSmooth) {
            const float smoothed = smoothJointPosition(state.smoothingWindow[name], position);
            state.smoothedPosition[name] = smoothed;
            state.smoothedSpeed[name] = (smoothed - state.previousSmoothedPosition[name]) / timeStepS;
        }
        state.rawSpeed[name] = (position - state.previousRawPosition[name]) / timeStepS;
        if (config.dataSmooth)
            state.previousSmoothedPosition[name] = state.smoothedPosition[name];
        state.previousRawPosition[name] = position;
    }
}

} // namespace oru
