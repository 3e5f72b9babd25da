#pragma once

#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"

#include <glm/gtc/quaternion.hpp>

namespace oru {

// Turns the current pose of a RobotState into the 64 raw joint angles
// (state.rawJointValues, radians, each wrapped once into [-pi, pi] when written). The step
// runs the pre-pass, then the lower-body stages, then the main pass. The extraction keeps no
// state of its own: the shoulder hold angles live in RobotState, zeroed by the solver reset.
//
// Robustness rules shared by both passes:
//  - a bone the stream never delivered holds the all-zero quaternion; it is read as the
//    identity, so a skeleton without fingers or without some spine bones still gives finite
//    raw joints for the rest. The pre-pass leaves such bones as they are;
//  - a joint group whose axis order holds a code outside 0..2 is skipped and keeps its
//    previous raw values (the spine and hip groups also skip orders their tables do not list).
class RawJointExtraction {
public:
    // Conditions the captured pose before the lower body reads it (rewrites the local
    // rotations of both up-legs and both forearms):
    //  - thigh twist: the up-leg is re-aimed so its X axis is at right angles to its own Z axis
    //    and the shin's Y axis (left unchanged when those two are parallel);
    //  - forearm re-orientation: the arm chain (upper arm, forearm, hand, in the upper arm's
    //    parent frame) is solved again with the two-bone solver towards the hand's own position,
    //    bending towards a point 10 cm along X from the elbow; the forearm keeps its rotation
    //    relative to the solved upper arm.
    void prePass(RobotState& state, const RetargetConfig& config);

    // Decomposes the bone rotations into the raw joint values, group by group: spine, head,
    // left leg, left arm, right leg, right arm, then thumbs and fingers. Later groups read raw
    // values written by earlier ones (the elbow adjusts the shoulder yaw and seeds the wrist
    // yaw). Updates the shoulder hold angles in the state.
    //
    // Spine, head, hips, shoulders and wrists each write, of the two angle triples of their
    // rotation, the one nearer to what they wrote at the last step (retarget/AngleContinuity.h),
    // so a limb passing the pose where the decomposition would switch triples keeps its joints
    // moving smoothly instead of swinging two of them by half a turn. The shoulder hold acts on
    // the chosen triple.
    void mainPass(RobotState& state, const RetargetConfig& config);

private:
    void extractThumbsAndFingers(RobotState& state, const RetargetConfig& config) const;
};

// The rotation a pose entry stands for: the all-zero quaternion of a bone the stream never
// delivered reads as the identity; anything else is returned as it is.
glm::quat poseRotation(const glm::quat& stored);

// Raw joint value by index (radians), 0 when never written.
float readRawJoint(const RobotState& state, int index);

// Writes raw joint `index`, wrapped once into [-pi, pi] (see wrapAngleOnce).
void writeRawJoint(RobotState& state, int index, float valueRad);

// The two finger functions, on the inverse (X, Y, Z, W) of q, with the single-argument arc
// tangent (results in [-pi/2, pi/2]):
//   fingerSpreadAngle(q) = atan(2(XY + WZ) / (1 - 2(Y² + Z²)))   (about Z)
//   fingerFlexAngle(q)   = atan(2(YZ - WX) / (1 - 2(X² + Y²)))   (about X)
// A ratio of 0/0 (gimbal lock of the inverse) gives 0.
float fingerSpreadAngle(const glm::quat& q);
float fingerFlexAngle(const glm::quat& q);

} // namespace oru
