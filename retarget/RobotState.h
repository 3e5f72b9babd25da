#pragma once

#include "retarget/AngleContinuity.h"
#include "retarget/RawJointValues.h"
#include "retarget/RobotJointTable.h"
#include "retarget/SkeletonTables.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>

namespace oru {

// Everything a retarget step reads or writes besides the configuration: the current pose,
// the raw joints, the robot joint maps, the root pose and the timing. Owned by oru::Robot and
// handed to the step's stages (raw joint extraction, lower body, mapping). All rotations and
// positions are in the Robot's axis convention (retarget/AxisConvention.h).
struct RobotState {
    // Current pose, indexed by avatar bone (joint tag 0..58; slot 59 is never written). Each
    // entry is the field of the last BoneSample taken from that bone's queue; all zero (the
    // quaternions too) until a first sample arrives. The lower-body stages and the raw joint
    // pre-pass rewrite some entries during a step.
    std::array<glm::quat, kAvatarSlotCount> localRotation{};  // unit quaternion, parent frame
    std::array<glm::vec3, kAvatarSlotCount> localPosition{};  // metres, parent frame
    std::array<glm::quat, kAvatarSlotCount> globalRotation{}; // unit quaternion, capture world
    std::array<glm::vec3, kAvatarSlotCount> globalPosition{}; // metres, capture world

    // Raw joint angles (radians, wrapped once into [-pi, pi]) by raw joint index 0..63. An
    // entry never written reads as 0; an entry a step does not write keeps its previous value.
    RawJointValues rawJointValues;

    // Robot joint values by robot joint index, with the name table beside them; written by the
    // mapping. Read by name only at the edges (RobotJointTable::byName).
    RobotJointTable joints;

    // Root pose of the robot's base (capture world): from the intake, the lower-body
    // correction or the lower-body mode.
    glm::quat rootRotation{1.0f, 0.0f, 0.0f, 0.0f}; // unit quaternion (x, y, z, w) = (0, 0, 0, 1)
    glm::vec3 rootPosition{0.0f};                    // metres
    // The root's ground point at the first step after the solver reset (capture world, metres,
    // on the floor z = 0): the point a root scale other than 1 scales about.
    glm::vec3 rootGroundPointM{0.0f};
    bool rootGroundPointSet = false;

    // Timing of the last step that took samples.
    float timeStepS = 0.0f;            // seconds; given by the caller or measured
    int32_t timestampSeconds = 0;      // whole seconds since startTimeNs
    int32_t timestampNanoseconds = 0;  // remainder, nanoseconds in [0, 1e9)
    int64_t startTimeNs = 0;           // steady clock, nanoseconds; construction or solver reset
    int64_t lastStepTimeNs = 0;        // steady clock, nanoseconds; last measured step (or reset)

    // Shoulder decomposition state of the raw joint extraction.
    float shoulderAngleDeg = 0.0f;     // degrees, copy of the configuration's shoulderAngle
    float leftShoulderHoldRad = 0.0f;  // radians, last clear left shoulder pitch; 0 at reset
    float rightShoulderHoldRad = 0.0f; // radians, last clear right shoulder pitch; 0 at reset

    // The values each decomposition group wrote at its last step (retarget/AngleContinuity.h),
    // by AngleGroup; emptied by the solver reset.
    std::array<GroupAngles, kAngleGroupCount> lastGroupAngles{};
};

// Brings an angle (radians) into [-pi, pi] by one turn at most: above 3.1415927 one turn
// (6.2831855) is subtracted, below -3.1415927 one is added. Larger angles stay outside.
inline float wrapAngleOnce(float angleRad) {
    if (angleRad > 3.1415927f)
        return angleRad - 6.2831855f;
    if (angleRad < -3.1415927f)
        return angleRad + 6.2831855f;
    return angleRad;
}

} // namespace oru
