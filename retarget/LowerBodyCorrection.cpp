// The correction pass of the lower body: the current pose's hips and legs go through the
// correction, and the corrected world poses come back with local values that agree with them.

#include "retarget/LowerBody.h"

#include "retarget/RawJointExtraction.h"
#include "robot/RotationMath.h"

#include <array>

namespace oru {
namespace {

// Avatar bone of each correction pose entry (correction_bone order).
constexpr std::array<int, kCorrectionBoneCount> kAvatarBone{
    bone::Hips,       bone::LeftUpLeg, bone::LeftLeg,  bone::LeftFoot,
    bone::RightUpLeg, bone::RightLeg,  bone::RightFoot,
};

// The solver passes this to the correction, which does not use it.
constexpr int kCorrectionProcessTag = 60;

// Local rotations of one leg from the corrected global ones, down the chain from the hips.
void recomputeLegLocalRotations(RobotState& state, int upLeg, int leg, int foot) {
    auto& local = state.localRotation;
    const auto& global = state.globalRotation;
    local[upLeg] = quatMul(quatInverse(local[bone::Hips]), global[upLeg]);
    local[leg] = quatMul(quatInverse(quatMul(local[bone::Hips], local[upLeg])), global[leg]);
    local[foot] = quatMul(
        quatInverse(quatMul(quatMul(local[bone::Hips], local[upLeg]), local[leg])), global[foot]);
}

// Local position of `child` from the corrected world positions of it and its parent, so that
// the parent's world pose carries the local position back to the child's world position.
void recomputeLocalPosition(RobotState& state, int child, int parent) {
    state.localPosition[child] =
        rotateVector(quatInverse(state.globalRotation[parent]),
                     state.globalPosition[child] - state.globalPosition[parent]);
}

} // namespace

void LowerBody::fillCorrectionInput(const RobotState& state) {
    for (int k = 0; k < kCorrectionBoneCount; ++k) {
        correctionInput_[k].positionM = state.globalPosition[kAvatarBone[k]];
        correctionInput_[k].rotation = poseRotation(state.globalRotation[kAvatarBone[k]]);
    }
}

void LowerBody::correct(RobotState& state, const RetargetConfig& /*config*/) {
    if (!correction_)
        return;
    fillCorrectionInput(state);
    CorrectionPose corrected{};
    correction_->process(kCorrectionProcessTag, correctionInput_, corrected);

    const CorrectionBonePose& hips = corrected[correction_bone::Hips];
    state.globalPosition[bone::Hips] = hips.positionM;
    state.globalRotation[bone::Hips] = hips.rotation;
    state.rootPosition = hips.positionM;
    state.rootRotation = hips.rotation;
    state.localRotation[bone::Hips] = hips.rotation;
    state.localPosition[bone::Hips] = hips.positionM;
    for (int k = correction_bone::LeftUpLeg; k < kCorrectionBoneCount; ++k) {
        state.globalRotation[kAvatarBone[k]] = corrected[k].rotation;
        state.globalPosition[kAvatarBone[k]] = corrected[k].positionM;
    }

    recomputeLegLocalRotations(state, bone::LeftUpLeg, bone::LeftLeg, bone::LeftFoot);
    recomputeLegLocalRotations(state, bone::RightUpLeg, bone::RightLeg, bone::RightFoot);

    recomputeLocalPosition(state, bone::LeftUpLeg, bone::Hips);
    recomputeLocalPosition(state, bone::LeftLeg, bone::LeftUpLeg);
    recomputeLocalPosition(state, bone::LeftFoot, bone::LeftLeg);
    recomputeLocalPosition(state, bone::RightUpLeg, bone::Hips);
    recomputeLocalPosition(state, bone::RightLeg, bone::RightUpLeg);
    recomputeLocalPosition(state, bone::RightFoot, bone::RightLeg);
}

} // namespace oru
