#pragma once

#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"

namespace oru {

// The last stage of a retarget step: every mapping of config.retargetJoints, in list order,
// turns its raw joint value into a robot joint position (sign, offset in degrees, the +-179
// degree clamp, angle limits, speed limit over state.timeStepS), stores it with its speed and,
// when config.dataSmooth is on, its smoothed position and speed. A later mapping for the same
// robot joint overwrites an earlier one, and its speed limit measures from that result.
void mapRobotJoints(const RetargetConfig& config, RobotState& state);

} // namespace oru
