/*
 * Fits a captured lower-body pose to the robot's leg size with a chain of seven world-space
 * JointNodes, from the hips to the feet. init must run before process: it stores the robot's
 * dimensions, rebuilds the chain from an initial pose and measures the hip spacing on it. process
 * drives the hips and upper bones from the input and builds foot targets from a common scale, an
 * ankle lift and a stance shift. It then re-aims each shin at its target and writes the result.
 */
#include "retarget/FscAlgorithm.h"

#include "robot/RotationMath.h"

#include <glm/geometric.hpp>

namespace oru {
namespace {

struct ChainLink {
    int bone;               // correction_bone index
    std::string_view name;  // avatar bone name
    std::string_view parentName; // empty for the root
};

// In the order the chain is built: every parent comes before its children.
constexpr std::array<ChainLink, kCorrectionBoneCount> kChain{{
    {correction_bone::Hips, "Hips", ""},
    {correction_bone::LeftUpLeg, "LeftUpLeg", "Hips"},
    {correction_bone::LeftLeg, "LeftLeg", "LeftUpLeg"},
    {correction_bone::LeftFoot, "LeftFoot", "LeftLeg"},
    {correction_bone::RightUpLeg, "RightUpLeg", "Hips"},
    {correction_bone::RightLeg, "RightLeg", "RightUpLeg"},
    {correction_bone::RightFoot, "RightFoot", "RightLeg"},
}};

const glm::vec3 kAxisX{1.0f, 0.0f, 0.0f};

} // namespace

// Each node is indexed by name once. The pointers stay valid because nodes_ is a member array and
// the class cannot be copied.
FscAlgorithmImpl::FscAlgorithmImpl() {
    for (const ChainLink& link : kChain)
        nodesByName_[link.name] = &nodes_[link.bone];
}

// std::map::at throws std::out_of_range for a name that is not in kChain.
JointNode& FscAlgorithmImpl::nodeNamed(std::string_view name) {
    return *nodesByName_.at(name);
}

void FscAlgorithmImpl::init(float hipsWidthM, float hipsHeightM, float legLengthM,
                            float ankleHeightM, const CorrectionPose& initialPose) {
    hipsWidthM_ = hipsWidthM;
    hipsHeightM_ = hipsHeightM;
    legLengthM_ = legLengthM;
    ankleHeightM_ = ankleHeightM;
    // The reference dimensions are reset as well, so scale in process is always (hipsHeight +
    // legLength + ankleHeight) / 0.87.
    referenceHipsHeightM_ = 0.0f;
    referenceLegLengthM_ = 0.45f;
    referenceAnkleHeightM_ = 0.42f;

    // Unhook first, so that a second init builds the chain from its own pose alone.
    for (JointNode& node : nodes_)
        node.setParent(nullptr);
    for (const ChainLink& link : kChain) {
        JointNode& node = nodeNamed(link.name);
        node.setWorldPositionAndRotation(initialPose[link.bone].positionM,
                                         initialPose[link.bone].rotation);
        if (!link.parentName.empty())
            node.setParent(&nodeNamed(link.parentName));
    }
    hipSpacingM_ = glm::distance(nodes_[correction_bone::RightUpLeg].worldPosition(),
                                 nodes_[correction_bone::LeftUpLeg].worldPosition());
}

void FscAlgorithmImpl::process(int /*unused*/, const CorrectionPose& input, CorrectionPose& output) {
    using namespace correction_bone;
    // With the default dimensions, 0.05 + 0.35 + 0.3 = 0.7 m, so scale = 0.7 / 0.87 ≈ 0.805.
    const float scale = (hipsHeightM_ + legLengthM_ + ankleHeightM_) /
                        (referenceHipsHeightM_ + referenceLegLengthM_ + referenceAnkleHeightM_);

    nodes_[Hips].setWorldPositionAndRotation(scale * input[Hips].positionM, input[Hips].rotation);
    for (int bone : {LeftUpLeg, RightUpLeg, LeftLeg, RightLeg})
        nodes_[bone].setWorldRotation(input[bone].rotation);

    const glm::vec3 leftFootForward = rotateVector(input[LeftFoot].rotation, kAxisX);
    const glm::vec3 rightFootForward = rotateVector(input[RightFoot].rotation, kAxisX);
    // Half of what the captured hips are wider than the robot's: each foot moves by that much
    // along its own X axis, the left one forward and the right one back.
    const float stanceShiftM = (hipSpacingM_ - scale * hipsWidthM_) * 0.5f;
    // Example: a measured spacing of 0.2 m with the default width gives a stance shift of (0.2 −
    // 0.805 × 0.15) / 2 ≈ 0.04 m. The default ankle height gives a lift of 0.42 − 0.805 × 0.3 ≈
    // 0.179 m upward.
    const glm::vec3 ankleLift(0.0f, 0.0f, referenceAnkleHeightM_ - scale * ankleHeightM_);
    const glm::vec3 leftTarget =
        scale * input[LeftFoot].positionM + ankleLift + stanceShiftM * leftFootForward;
    const glm::vec3 rightTarget =
        scale * input[RightFoot].positionM + ankleLift - stanceShiftM * rightFootForward;

    output[Hips] = {nodes_[Hips].worldPosition(), nodes_[Hips].worldRotation()};

    // These positions are read after this call has set the hips and leg rotations, so each shin
    // turns from where the chain now puts the foot toward the target.
    const glm::vec3 leftKnee = nodes_[LeftLeg].worldPosition();
    const glm::vec3 rightKnee = nodes_[RightLeg].worldPosition();
    const glm::vec3 leftFoot = nodes_[LeftFoot].worldPosition();
    const glm::vec3 rightFoot = nodes_[RightFoot].worldPosition();
    // The swing that takes the knee-to-foot direction onto the knee-to-target direction is applied
    // on top of the captured shin rotation.
    nodes_[LeftLeg].setWorldRotation(
        quatMul(fromTo(normalise(leftFoot - leftKnee), normalise(leftTarget - leftKnee)),
                input[LeftLeg].rotation));
    nodes_[RightLeg].setWorldRotation(
        quatMul(fromTo(normalise(rightFoot - rightKnee), normalise(rightTarget - rightKnee)),
                input[RightLeg].rotation));

    // The feet are placed on their targets only after the shins are re-aimed, and then take the
    // captured foot rotations.
    nodes_[LeftFoot].setWorldPosition(leftTarget);
    nodes_[RightFoot].setWorldPosition(rightTarget);
    nodes_[LeftFoot].setWorldRotation(input[LeftFoot].rotation);
    nodes_[RightFoot].setWorldRotation(input[RightFoot].rotation);

    output[LeftUpLeg] = {nodes_[LeftUpLeg].worldPosition(), nodes_[LeftUpLeg].worldRotation()};
    output[RightUpLeg] = {nodes_[RightUpLeg].worldPosition(), nodes_[RightUpLeg].worldRotation()};
    output[LeftLeg] = {nodes_[LeftLeg].worldPosition(), nodes_[LeftLeg].worldRotation()};
    output[RightLeg] = {nodes_[RightLeg].worldPosition(), nodes_[RightLeg].worldRotation()};
    output[LeftFoot] = {leftTarget, nodes_[LeftFoot].worldRotation()};
    output[RightFoot] = {rightTarget, nodes_[RightFoot].worldRotation()};
}

} // namespace oru
