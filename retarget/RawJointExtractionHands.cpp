#include "retarget/RawJointExtraction.h"

#include "retarget/SkeletonTables.h"
#include "robot/RotationMath.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <cmath>

// Thumbs and fingers of the raw joint extraction.

namespace oru {
namespace {

// The alternative finger mode folds thumb angles at 1.57 by 3.14 (these rounded constants).
constexpr float kThumbFoldStart = 1.57f;
constexpr float kThumbFold = 3.14f;

glm::quat local(const RobotState& s, int bone) {
    return poseRotation(s.localRotation[bone]);
}

// 4-by-4 transform of a bone in its parent's frame: translation P(b), rotation L(b).
glm::mat4 boneTransform(const RobotState& s, int bone) {
    glm::mat4 m(rotationMatrix(local(s, bone)));
    m[3] = glm::vec4(s.localPosition[bone], 1.0f);
    return m;
}

// |angle(q)| brought into [0, π]: the fold of a phalanx regardless of its direction.
float foldAngle(const glm::quat& q) {
    return std::abs(wrapAngleOnce(quatAngle(q)));
}

struct ThumbBones {
    int thumb1, thumb2, thumb3;
    float tipY; // metres along the last bone's Y axis: +0.02 left, -0.02 right
};

// The tip point 2 cm along the last thumb bone, in the hand's frame.
glm::vec3 thumbTip(const RobotState& s, const ThumbBones& thumb) {
    const glm::mat4 chain = boneTransform(s, thumb.thumb1) * boneTransform(s, thumb.thumb2) *
                            boneTransform(s, thumb.thumb3);
    return glm::vec3(chain * glm::vec4(0.0f, thumb.tipY, 0.0f, 1.0f));
}

// First thumb angle of the standard mode: the tip's direction in the hand's X-Z plane,
// measured from -X. A tip on the hand's Y axis has no direction there and gives 0.
float thumbSpreadFromTip(const glm::vec3& tip) {
    return between(glm::vec3(-1.0f, 0.0f, 0.0f), glm::vec3(tip.x, 0.0f, tip.z));
}

void extractLeftThumb(RobotState& s, bool alternativeMode) {
    const ThumbBones thumb{bone::LeftHandThumb1, bone::LeftHandThumb2, bone::LeftHandThumb3,
                           0.02f};
    const glm::quat base = local(s, thumb.thumb1);
    const glm::quat baseAndMiddle = quatMul(base, local(s, thumb.thumb2));
    if (alternativeMode) {
        float first = eulerDecompose(base, 0, 2, 1)[0];
        if (first >= kThumbFoldStart)
            first -= kThumbFold;
        float second = eulerDecompose(baseAndMiddle, 0, 2, 1)[1];
        if (second >= kThumbFoldStart)
            second = kThumbFold - second;
        writeRawJoint(s, raw::JointLeftThumb1_1, first);
        writeRawJoint(s, raw::JointLeftThumb1_2, second);
    } else {
        writeRawJoint(s, raw::JointLeftThumb1_1, thumbSpreadFromTip(thumbTip(s, thumb)));
        writeRawJoint(s, raw::JointLeftThumb1_2, 3.0f * eulerDecompose(baseAndMiddle, 1, 2, 0)[1]);
    }
    writeRawJoint(s, raw::JointLeftThumb2, foldAngle(local(s, thumb.thumb2)));
    writeRawJoint(s, raw::JointLeftThumb3, foldAngle(local(s, thumb.thumb3)));
}

void extractRightThumb(RobotState& s, bool alternativeMode) {
    const ThumbBones thumb{bone::RightHandThumb1, bone::RightHandThumb2, bone::RightHandThumb3,
                           -0.02f};
    const glm::quat base = local(s, thumb.thumb1);
    if (alternativeMode) {
        const glm::vec3 theta = eulerDecompose(base, 0, 2, 1);
        float first = theta[0];
        if (first >= kThumbFoldStart)
            first -= kThumbFold;
        // The right thumb's second angle comes from its first bone alone.
        const float second = theta[1] > 0.0f ? -theta[1] : theta[1];
        writeRawJoint(s, raw::JointRightThumb1_1, first);
        writeRawJoint(s, raw::JointRightThumb1_2, second);
    } else {
        const glm::quat baseAndMiddle = quatMul(base, local(s, thumb.thumb2));
        writeRawJoint(s, raw::JointRightThumb1_1, thumbSpreadFromTip(thumbTip(s, thumb)));
        writeRawJoint(s, raw::JointRightThumb1_2,
                      3.0f * eulerDecompose(baseAndMiddle, 1, 2, 0)[1]);
    }
    writeRawJoint(s, raw::JointRightThumb2, foldAngle(local(s, thumb.thumb2)));
    writeRawJoint(s, raw::JointRightThumb3, foldAngle(local(s, thumb.thumb3)));
}

// Index, middle, ring and pinky: first bone, raw joints F1, F2, F3 (consecutive in both
// tables). The metacarpal ("InHand") bones are not used.
struct Finger {
    int firstBone;
    int firstRawJoint;
};

void extractFingers(RobotState& s, bool alternativeMode, const Finger (&fingers)[4],
                    float flexSign) {
    for (const Finger& f : fingers) {
        const glm::quat phalanx1 = local(s, f.firstBone);
        writeRawJoint(s, f.firstRawJoint, flexSign * fingerFlexAngle(phalanx1));
        writeRawJoint(s, f.firstRawJoint + 1, alternativeMode
                                                  ? fingerSpreadAngle(phalanx1)
                                                  : foldAngle(local(s, f.firstBone + 1)));
        writeRawJoint(s, f.firstRawJoint + 2, foldAngle(local(s, f.firstBone + 2)));
    }
}

const Finger kLeftFingers[4] = {
    {bone::LeftHandIndex1, raw::JointLeftIndex1},
    {bone::LeftHandMiddle1, raw::JointLeftMiddle1},
    {bone::LeftHandRing1, raw::JointLeftRing1},
    {bone::LeftHandPinky1, raw::JointLeftPinky1},
};
const Finger kRightFingers[4] = {
    {bone::RightHandIndex1, raw::JointRightIndex1},
    {bone::RightHandMiddle1, raw::JointRightMiddle1},
    {bone::RightHandRing1, raw::JointRightRing1},
    {bone::RightHandPinky1, raw::JointRightPinky1},
};

// atan(numerator / denominator), 0 for 0/0.
float atanOfRatio(float numerator, float denominator) {
    if (numerator == 0.0f && denominator == 0.0f)
        return 0.0f;
    return std::atan(numerator / denominator);
}

} // namespace

float fingerSpreadAngle(const glm::quat& q) {
    const glm::quat inv = quatInverse(q);
    return atanOfRatio(2.0f * (inv.x * inv.y + inv.w * inv.z),
                       1.0f - 2.0f * (inv.y * inv.y + inv.z * inv.z));
}

float fingerFlexAngle(const glm::quat& q) {
    const glm::quat inv = quatInverse(q);
    return atanOfRatio(2.0f * (inv.y * inv.z - inv.w * inv.x),
                       1.0f - 2.0f * (inv.x * inv.x + inv.y * inv.y));
}

void RawJointExtraction::extractThumbsAndFingers(RobotState& state,
                                                 const RetargetConfig& config) const {
    // Any handMode but 0, NaN included, selects the alternative decomposition.
    const bool alternativeMode = !(config.handMode == 0.0f);
    extractLeftThumb(state, alternativeMode);
    extractFingers(state, alternativeMode, kLeftFingers, 1.0f);
    extractRightThumb(state, alternativeMode);
    extractFingers(state, alternativeMode, kRightFingers, -1.0f);
}

} // namespace oru
