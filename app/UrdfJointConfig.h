#pragma once

#include "retarget/RetargetConfig.h"
#include "robot/UrdfModel.h"

namespace oru {

// Carries a robot description's joints into the retarget configuration:
// - urdfJointNames becomes the revolute and continuous joints, in document order;
// - a joint whose <limit> has lower < upper gives those values (radians) to every mapping that
//   drives it as `min` and `max`. A limit starting or ending at 0 (knees, elbows) counts; one
//   with lower >= upper (an effort-only limit reads as 0, 0) leaves the mappings as they are.
// Applying it twice gives the same configuration.
void applyUrdfJoints(const UrdfModel& model, RetargetConfig& config);

} // namespace oru
