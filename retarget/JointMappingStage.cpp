#include "retarget/JointMappingStage.h"

#include "retarget/RawJointExtraction.h"
#include "retarget/SmoothingFilter.h"

#include <algorithm>
#include <cmath>

namespace oru {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kLargestPositionRad = 3.1241393f; // 179 degrees

} // namespace

void mapRobotJoints(const RetargetConfig& config, RobotState& state) {
    RobotJointTable& joints = state.joints;
    resolveRobotJoints(config, joints);
    const float timeStepS = state.timeStepS;
    for (std::size_t m = 0; m < config.retargetJoints.size(); ++m) {
        const JointMapping& mapping = config.retargetJoints[m];
        const std::size_t joint = std::size_t(joints.mappingJoint[m]);
        const float previous = joints.rawPosition[joint];

        float position = float(mapping.sign) * wrapAngleOnce(readRawJoint(state, mapping.rawJoint)) +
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
        joints.rawPosition[joint] = position;

        if (config.dataSmooth) {
            const float smoothed = smoothJointPosition(joints.smoothingWindow[joint], position);
            joints.smoothedPosition[joint] = smoothed;
            joints.smoothedSpeed[joint] = (smoothed - joints.previousSmoothedPosition[joint]) / timeStepS;
            joints.previousSmoothedPosition[joint] = smoothed;
            joints.hasSmoothed[joint] = 1;
        }
        joints.rawSpeed[joint] = (position - joints.previousRawPosition[joint]) / timeStepS;
        joints.previousRawPosition[joint] = position;
        joints.hasRaw[joint] = 1;
    }
}

} // namespace oru
