#pragma once

#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"

#include <cstdint>
#include <vector>

namespace oru {

// The last stage of a retarget step: every mapping of config.retargetJoints, in list order,
// turns its raw joint value into a robot joint position (sign, offset in degrees, the +-179
// degree clamp, angle limits, speed limit over state.timeStepS), stores it with its speed and,
// when config.dataSmooth is on, its smoothed position and speed. A later mapping for the same
// robot joint overwrites an earlier one, and its speed limit measures from that result.
//
// With `noteLimiters`, each mapping's JointLimiter bits (state.joints.mappingLimiters) say
// which limits changed its value in this step; without, the bits are left as they are (a view
// of them that nobody shows costs nothing). The positions are the same either way.
void mapRobotJoints(const RetargetConfig& config, RobotState& state, bool noteLimiters = true);

// What held a mapping's value back in the last step, as bits.
enum JointLimiter : std::uint8_t {
    kRangeClamp = 1, // the +-179 degree clamp
    kAngleLimit = 2, // the mapping's min and max
    kSpeedLimit = 4, // the mapping's maxSpeed over the time step
};

// The JointLimiter bits by robot joint index (RobotJointTable order) of the last step: those of
// the joint's last mapping, the one whose value stands (0 for a joint without one). `out` is
// resized to the table; it keeps its capacity, so a reused vector allocates nothing.
void limitersByRobotJoint(const RobotJointTable& joints, std::vector<std::uint8_t>& out);

} // namespace oru
