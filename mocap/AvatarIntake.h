#pragma once

#include "mocap/lumivo/Lumivo.h"

#include <cstdint>

namespace oru {

class Robot;

// Feeds one avatar update into the Robot: for every joint of the avatar, in list order, reads
// its tag, global and local rotation and position, converts them to the Robot's axis
// convention (retarget/AxisConvention.h) and queues one BoneSample under the tag
// (Robot::queueSample keeps three copies of a first sample and at most three). When the tag
// is the hips' and the Robot's root follows the intake, the hips' global pose becomes the
// Robot's root pose.
//
// A joint whose tag cannot be read or lies outside the avatar bone table is skipped (logged
// once per process). A failed value read leaves that value at identity or zero and the sample
// is queued all the same; the joint list is never read beyond the buffer passed to the SDK.
//
// Returns 0, LMX_E_INVALID_HANDLE (3) when a table is missing, or else the code of the last
// failing read in the order global rotation, global position, local rotation, local position
// over all joints. Throws nothing; safe on the streaming worker's thread.
int ingestAvatar(Robot& robot, const ILMXAvatar_005* avatarInterface, uint64_t avatarHandle,
                 const ILMXJoint_004* jointInterface);

} // namespace oru
