#pragma once

#include "robot/JointNode.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <map>
#include <string_view>

namespace oru {

// The bones the lower-body correction works on, in the order of a correction pose record.
namespace correction_bone {
enum : int {
    Hips = 0,
    LeftUpLeg = 1,
    LeftLeg = 2,
    LeftFoot = 3,
    RightUpLeg = 4,
    RightLeg = 5,
    RightFoot = 6,
};
} // namespace correction_bone
inline constexpr int kCorrectionBoneCount = 7;

// World pose of one bone of a correction pose record (Robot axis convention).
struct CorrectionBonePose {
    glm::vec3 positionM{0.0f};                  // metres, capture world
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f}; // unit quaternion, capture world
};

// Input and output of the correction, indexed by correction_bone. A fresh record has zero
// positions and identity rotations.
using CorrectionPose = std::array<CorrectionBonePose, kCorrectionBoneCount>;

// The lower-body correction: fits the captured hips and feet to the robot's leg dimensions.
class FscAlgorithm {
public:
    // hipsWidthM: the robot's hip width (scaled and taken off the measured hip spacing to give
    // the stance shift); hipsHeightM, legLengthM, ankleHeightM: the robot's leg dimensions.
    // initialPose: the captured pose the bone chain is built from (the hip spacing is measured
    // on it).
    virtual void init(float hipsWidthM, float hipsHeightM, float legLengthM, float ankleHeightM,
                      const CorrectionPose& initialPose) = 0;
    // Corrects `input` into `output`. The first argument is not used (the solver passes 60).
    virtual void process(int unused, const CorrectionPose& input, CorrectionPose& output) = 0;
    virtual ~FscAlgorithm() = default;
};

// The correction: scales the hips and feet by the ratio of the robot's hips height, leg length
// and ankle height to reference dimensions, moves each foot along its own X axis by a stance
// term (so the feet stand as far apart as the robot's hips allow) and in height by an ankle
// term, and re-aims the shins at the moved feet.
class FscAlgorithmImpl final : public FscAlgorithm {
public:
    FscAlgorithmImpl();
    ~FscAlgorithmImpl() override = default;
    FscAlgorithmImpl(const FscAlgorithmImpl&) = delete;
    FscAlgorithmImpl& operator=(const FscAlgorithmImpl&) = delete;

    void init(float hipsWidthM, float hipsHeightM, float legLengthM, float ankleHeightM,
              const CorrectionPose& initialPose) override;
    // Writes every entry of `output` but the two up-legs' positions from the corrected chain;
    // the up-legs' positions are the world positions of their nodes (the hips moved, the
    // offsets from the hips are those of the initial pose).
    void process(int unused, const CorrectionPose& input, CorrectionPose& output) override;

    float hipSpacingM() const { return hipSpacingM_; }
    // The node of a correction bone (correction_bone index).
    const JointNode& node(int correctionBone) const { return nodes_[correctionBone]; }

private:
    JointNode& nodeNamed(std::string_view name);

    float hipSpacingM_ = 0.15f;           // metres, distance of the two up-legs at init
    float referenceHipsHeightM_ = 0.0f;   // metres; reference dimensions the robot's hips
    float referenceLegLengthM_ = 0.45f;   // height, leg length and ankle height are
    float referenceAnkleHeightM_ = 0.42f; // compared with
    float hipsWidthM_ = 0.15f;            // metres, robot (from init)
    float hipsHeightM_ = 0.05f;           // metres, robot (from init)
    float legLengthM_ = 0.35f;            // metres, robot (from init)
    float ankleHeightM_ = 0.3f;           // metres, robot (from init)
    // The bone chain in world space, indexed by correction_bone.
    std::array<JointNode, kCorrectionBoneCount> nodes_;
    std::map<std::string_view, JointNode*> nodesByName_; // bone name to an entry of nodes_
};

} // namespace oru
