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
    const float timeStepS = state.timeStepS;
    for (const JointMapping& mapping : config.retargetJoints) {
        const std::string& name = mapping.retargetJoint;
        // Each map is searched once per mapping: the string-keyed lookups are the bulk of the
        // stage's cost. References into a std::map stay valid while other entries are added.
        float& rawPosition = state.rawPosition[name];
        const float previous = rawPosition;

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
        rawPosition = position;

        if (config.dataSmooth) {
            const float smoothed = smoothJointPosition(state.smoothingWindow[name], position);
            float& previousSmoothed = state.previousSmoothedPosition[name];
            state.smoothedPosition[name] = smoothed;
            state.smoothedSpeed[name] = (smoothed - previousSmoothed) / timeStepS;
            previousSmoothed = smoothed;
        }
        float& previousRaw = state.previousRawPosition[name];
        state.rawSpeed[name] = (position - previousRaw) / timeStepS;
        previousRaw = position;
    }
}

} // namespace oru
