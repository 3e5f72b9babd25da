#pragma once

#include "retarget/LowerBodyFeet.h"
#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"
#include "robot/JointNode.h"

namespace oru {

// Lower-body mode 1: a robot with one leg column (ankle, knee, hip) on a base that follows the
// performer's feet. The base moves towards the feet midpoint at most moveSpeed metres per
// second and turns towards the feet's heading at most rotateSpeed radians per second; the
// column squats with the performer's hips and its hip leans with the performer's spine.
//
// Node positions are world positions with the base at the origin, in metres (Robot axis
// convention, Z up); the column bends in the base's XZ plane.
class LegModel {
public:
    // Builds the seven nodes at their rest positions.
    LegModel();
    LegModel(const LegModel&) = delete;
    LegModel& operator=(const LegModel&) = delete;

    // First step after a load: the base goes to the feet at once, and the squat range is taken
    // from the hips height (metres) as hipMax and hipMin fractions of it.
    void start(const FeetFrame& feet, float hipsHeightM, const RetargetConfig& config);

    // Mode update of one step: moves and turns the base, squats and solves the column, leans
    // the hip, and sets the root pose to the base's.
    void update(RobotState& state, const RetargetConfig& config, const FeetFrame& feet);

    // Writes the right ankle pitch, right knee, right hip pitch and right hip yaw raw joints
    // from the column's local Euler angles.
    void overrideRawJoints(RobotState& state) const;

    const JointNode& base() const { return base_; }
    const JointNode& ankle() const { return ankle_; }
    const JointNode& knee() const { return knee_; }
    const JointNode& hip() const { return hip_; }
    const JointNode& top() const { return top_; }
    const JointNode& kneePole() const { return kneePole_; }
    const JointNode& hipTarget() const { return hipTarget_; }

    float baseHeadingRad() const { return baseHeadingRad_; }
    float squatTopM() const { return squatTopM_; }
    float squatBottomM() const { return squatBottomM_; }
    float squatRatio() const { return squatRatio_; }
    float initialHipTargetXM() const { return initialHipTargetXM_; }
    float hipTargetXM() const { return hipTargetXM_; }
    float waistBendRad() const { return waistBendRad_; }

private:
    void squat(const RobotState& state, const RetargetConfig& config);
    void solveColumn();
    void bendWaist(const RobotState& state, const RetargetConfig& config);

    // Declared parents first: a node detaches from its parent when destroyed.
    JointNode base_;      // root; world pose = the robot base
    JointNode ankle_;     // under base
    JointNode knee_;      // under ankle
    JointNode hip_;       // under knee
    JointNode top_;       // under hip (the torso's top, carried along)
    JointNode kneePole_;  // under base: the point the knee bends towards
    JointNode hipTarget_; // under base: where the two-bone solve puts the hip

    float initialHipTargetXM_ = 0.0f; // metres, hip target x at rest
    float hipTargetXM_ = 0.0f;        // metres, current hip target x
    float ankleKneeLengthM_ = 0.0f;   // metres
    float kneeHipLengthM_ = 0.0f;     // metres
    float columnLengthM_ = 0.0f;      // metres, ankle-knee plus knee-hip
    float initialAnkleHeightM_ = 0.0f; // metres above the base, at rest
    float initialHipHeightM_ = 0.0f;   // metres above the base, at rest
    float initialKneeHeightM_ = 0.0f;  // metres above the base, at rest

    float initialHipsHeightM_ = 0.0f; // metres, performer's hips at the first step
    float squatTopM_ = 0.0f;          // metres, hips height where the squat begins
    float squatBottomM_ = 0.0f;       // metres, hips height of the deepest squat
    float squatRatio_ = 0.0f;         // 0 (deep squat) to 0.98 (standing)
    float baseHeadingRad_ = 0.0f;     // base rotation about Z
    float waistBendRad_ = 0.0f;       // last lean of the hip about its Y axis
};

} // namespace oru
