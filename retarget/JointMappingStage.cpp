/*
 * Maps raw joint values to robot joint positions. Each mapping reads its raw joint and applies the
 * sign, the offset, the ±179 degree clamp and the optional angle and speed limits. It then stores
 * the position, its speed and, when asked, its smoothed value in the robot joint table.
 * mapRobotJoints picks a template instance so the limiter bookkeeping is compiled in only when
 * wanted, and limitersByRobotJoint regroups those bits by robot joint.
 */
#include "retarget/JointMappingStage.h"

#include "retarget/RawJointExtraction.h"
#include "retarget/SmoothingFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace oru {
namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kLargestPositionRad = 3.1241393f; // 179 degrees

// Bit for bit, so that a NaN passed through unchanged does not count as a change.
inline bool changedBy(float before, float after) {
    return std::bit_cast<std::uint32_t>(before) != std::bit_cast<std::uint32_t>(after);
}

// The stage, with the limiter notes compiled in or out, so the loop without them carries not
// even the test of the switch.
template <bool kNoteLimiters>
void mapJoints(const RetargetConfig& config, RobotState& state) {
    RobotJointTable& joints = state.joints;
    resolveRobotJoints(config, joints);
    const float timeStepS = state.timeStepS;
    for (std::size_t m = 0; m < config.retargetJoints.size(); ++m) {
        const JointMapping& mapping = config.retargetJoints[m];
        const std::size_t joint = std::size_t(joints.mappingJoint[m]);
        // This is the last value written to this robot joint, either by an earlier step or by an
        // earlier mapping in this step; the speed limit measures from it.
        const float previous = joints.rawPosition[joint];

        const float unclamped = float(mapping.sign) * wrapAngleOnce(readRawJoint(state, mapping.rawJoint)) +
                                mapping.offset * kDegreesToRadians;
        // The clamp keeps the position within ±3.12414 rad before the mapping's own angle limits
        // act on it.
        float position = std::clamp(unclamped, -kLargestPositionRad, kLargestPositionRad);
        std::uint8_t limiters = 0;
        if constexpr (kNoteLimiters)
            limiters = changedBy(unclamped, position) ? kRangeClamp : 0;
        if (config.useAngleLimit && mapping.useAngleLimit) {
            const float free = position;
            position = std::min(mapping.max, std::max(mapping.min, position));
            if constexpr (kNoteLimiters)
                if (changedBy(free, position))
                    limiters |= kAngleLimit;
        }
        if (config.useSpeedLimit && mapping.useSpeedLimit) {
            // A negative limit would push the joint away from its target without bound; it
            // holds the joint still instead.
            const float largestChange = std::max(0.0f, mapping.maxSpeed * timeStepS);
            // Example: maxSpeed 2 rad/s and a 0.01 s step allow 0.02 rad, so a move from 0.5
            // toward 0.6 stops at 0.52.
            if (std::fabs(position - previous) > largestChange) {
                position = previous < position ? previous + largestChange : previous - largestChange;
                if constexpr (kNoteLimiters)
                    limiters |= kSpeedLimit;
            }
        }
        if constexpr (kNoteLimiters)
            joints.mappingLimiters[m] = limiters;
        joints.rawPosition[joint] = position;

        if (config.dataSmooth) {
            const float smoothed = smoothJointPosition(joints.smoothingWindow[joint], position);
            joints.smoothedPosition[joint] = smoothed;
            // The smoothed speed is the change from this joint's previous smoothed value over the
            // step.
            joints.smoothedSpeed[joint] = (smoothed - joints.previousSmoothedPosition[joint]) / timeStepS;
            joints.previousSmoothedPosition[joint] = smoothed;
            joints.hasSmoothed[joint] = 1;
        }
        // The raw speed is taken from the final, limited position, not from the unclamped value.
        joints.rawSpeed[joint] = (position - joints.previousRawPosition[joint]) / timeStepS;
        joints.previousRawPosition[joint] = position;
        joints.hasRaw[joint] = 1;
    }
}

} // namespace

void mapRobotJoints(const RetargetConfig& config, RobotState& state, bool noteLimiters) {
    // The flag is tested once per call rather than once per mapping.
    if (noteLimiters)
        mapJoints<true>(config, state);
    else
        mapJoints<false>(config, state);
}

void limitersByRobotJoint(const RobotJointTable& joints, std::vector<std::uint8_t>& out) {
    out.assign(joints.size(), 0);
    // The loop is bounded by the shorter list. A later mapping overwrites an earlier one for the
    // same joint, so the last mapping's bits stand, and joints without a mapping keep 0.
    const std::size_t mappings = std::min(joints.mappingJoint.size(), joints.mappingLimiters.size());
    for (std::size_t m = 0; m < mappings; ++m)
        out[std::size_t(joints.mappingJoint[m])] = joints.mappingLimiters[m];
}

} // namespace oru
