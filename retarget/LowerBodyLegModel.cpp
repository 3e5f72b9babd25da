#include "retarget/LowerBodyLegModel.h"

#include "retarget/RawJointExtraction.h"
#include "robot/RotationMath.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace oru {
namespace {

constexpr float kDegToRad = 0.017453292f;
// The squat ratio stops short of 1 so the column never stands fully straight.
constexpr float kLargestSquatRatio = 0.98f;

const glm::vec3 kAxisY{0.0f, 1.0f, 0.0f};
const glm::vec3 kAxisZ{0.0f, 0.0f, 1.0f};

// Rest positions (metres, base at the origin). The knee pole lies half a metre behind the
// knee, so the knee always bends forward.
const glm::vec3 kAnkleRestM{0.134f, 0.0f, 0.13f};
const glm::vec3 kKneeRestM{-0.28305584f, 0.0f, 0.29900977f};
const glm::vec3 kHipRestM{0.10694414f, -4.484508e-18f, 0.29900977f};
const glm::vec3 kTopRestM{0.09877724f, 5e-05f, 0.8829498f};
const glm::vec3 kKneePoleBehindKneeM{0.5f, 0.0f, 0.0f};

// Heading of the base for a feet heading: the base turns the opposite way round Z, and the
// root pose (the base's rotation with x and z negated) then faces the feet.
float baseHeadingFor(const glm::vec3& feetForward) {
    return std::atan2(-feetForward.y, feetForward.x);
}

// currentRad turned towards targetRad (both in [-pi, pi]) the short way round, by at most
// maxTurnRad; targetRad itself once within reach. A limit that is not positive (or NaN)
// holds the heading.
float turnHeadingTowards(float currentRad, float targetRad, float maxTurnRad) {
    const float differenceRad = wrapAngleOnce(targetRad - currentRad);
    if (std::abs(differenceRad) <= maxTurnRad)
        return targetRad;
    if (!(maxTurnRad > 0.0f))
        return currentRad;
    return wrapAngleOnce(currentRad + std::copysign(maxTurnRad, differenceRad));
}

// The leg model's rotations and the Robot's root rotation differ by the sign of x and z.
glm::quat negateXZ(const glm::quat& q) {
    return glm::quat(q.w, -q.x, q.y, -q.z);
}

} // namespace

LegModel::LegModel() {
    ankle_.setParent(&base_);
    ankle_.setWorldPosition(kAnkleRestM);
    knee_.setParent(&ankle_);
    knee_.setWorldPosition(kKneeRestM);
    hip_.setParent(&knee_);
    hip_.setWorldPosition(kHipRestM);
    top_.setParent(&hip_);
    top_.setWorldPosition(kTopRestM);
    kneePole_.setParent(&base_);
    kneePole_.setWorldPosition(kKneeRestM - kKneePoleBehindKneeM);
    hipTarget_.setParent(&base_);
    hipTarget_.setWorldPosition(kHipRestM);

    ankleKneeLengthM_ = glm::distance(kAnkleRestM, kKneeRestM);
    kneeHipLengthM_ = glm::distance(kKneeRestM, kHipRestM);
    columnLengthM_ = ankleKneeLengthM_ + kneeHipLengthM_;
    initialAnkleHeightM_ = kAnkleRestM.z;
    initialHipHeightM_ = kHipRestM.z;
    initialKneeHeightM_ = kKneeRestM.z;
    initialHipTargetXM_ = kHipRestM.x;
    hipTargetXM_ = kHipRestM.x;
}

void LegModel::start(const FeetFrame& feet, float hipsHeightM, const RetargetConfig& config) {
    baseHeadingRad_ = baseHeadingFor(feet.forward);
    base_.setWorldPosition(feet.midpointM);
    base_.setWorldRotation(axisAngle(kAxisZ, baseHeadingRad_));
    initialHipsHeightM_ = hipsHeightM;
    squatTopM_ = hipsHeightM * config.hipMax;
    squatBottomM_ = hipsHeightM * config.hipMin;
}

void LegModel::update(RobotState& state, const RetargetConfig& config, const FeetFrame& feet) {
    const float timeStepS = state.timeStepS;
    const glm::vec3 basePositionM =
        moveTowards(base_.worldPosition(), feet.midpointM, timeStepS, config.moveSpeed);
    baseHeadingRad_ = turnHeadingTowards(baseHeadingRad_, baseHeadingFor(feet.forward),
                                         timeStepS * config.rotateSpeed);
    base_.setWorldPositionAndRotation(basePositionM, axisAngle(kAxisZ, baseHeadingRad_));
    state.rootPosition = base_.worldPosition();
    state.rootRotation = negateXZ(base_.worldRotation());

    squat(state, config);
    solveColumn();
    bendWaist(state, config);
}

void LegModel::squat(const RobotState& state, const RetargetConfig& config) {
    const float hipsHeightM = state.globalPosition[bone::Hips].z;
    const float ratio =
        (std::min(hipsHeightM, squatTopM_) - squatBottomM_) / (squatTopM_ - squatBottomM_);
    // An empty squat range (hipMax equal to hipMin, or hips at 0 at the first step) gives no
    // ratio: the knee pole and the hip target stay where they are.
    if (!std::isfinite(ratio))
        return;
    squatRatio_ = std::clamp(ratio, 0.0f, kLargestSquatRatio);

    const glm::vec3 pole = kneePole_.localPosition();
    kneePole_.setLocalPosition(
        glm::vec3(pole.x, pole.y, std::max(squatRatio_ * ankleKneeLengthM_, initialKneeHeightM_)));

    const float shiftM =
        (squatRatio_ - config.hipMin) * config.hipShift / (config.hipMax - config.hipMin);
    if (std::isfinite(shiftM))
        hipTargetXM_ = initialHipTargetXM_ - shiftM;
    hipTarget_.setLocalPosition(
        glm::vec3(hipTargetXM_, 0.0f, std::max(squatRatio_ * columnLengthM_, initialHipHeightM_)));
}

void LegModel::solveColumn() {
    TransformRecord ankle{ankle_.worldPosition(), ankle_.worldRotation()};
    TransformRecord knee{knee_.worldPosition(), knee_.worldRotation()};
    TransformRecord hip{hip_.worldPosition(), hip_.worldRotation()};
    solveTwoBone(ankle, knee, hip, kneePole_.worldPosition(), hipTarget_.worldPosition(),
                 /*stretch=*/false, 0.0f, 0.0f);
    ankle_.setWorldPositionAndRotation(ankle.position, ankle.rotation);
    knee_.setWorldPositionAndRotation(knee.position, knee.rotation);
}

void LegModel::bendWaist(const RobotState& state, const RetargetConfig& config) {
    const glm::quat spine = poseRotation(state.globalRotation[bone::Spine2]);
    const glm::vec3 hipY = hip_.worldYAxis();
    // The spine's lean in the hip's bending plane, measured from the vertical.
    const glm::vec3 spineZ = rotateVector(spine, kAxisZ);
    const float leanRad = signedAngle(kAxisZ, reject(spineZ, hipY), hipY);
    const float deadZoneRad = config.bendStartAngle * kDegToRad;
    const float beyondDeadZoneRad = leanRad > 0.0f ? std::max(leanRad - deadZoneRad, 0.0f)
                                                   : std::min(leanRad + deadZoneRad, 0.0f);
    const float maxBendRad = config.bendMaxAngle * kDegToRad;
    const float bendRad =
        std::min(std::max(beyondDeadZoneRad * config.bendScale, -maxBendRad), maxBendRad);
    // A bend scale or limit that is not finite gives no bend: the hip keeps the solved pose.
    if (!std::isfinite(bendRad))
        return;
    waistBendRad_ = bendRad;

    const glm::vec3 bentZ = rotateVector(axisAngle(hipY, bendRad), kAxisZ);
    const glm::vec3 spineY = reject(rotateVector(spine, kAxisY), bentZ);
    hip_.setWorldRotation(negateXZ(lookRotationY(spineY, bentZ)));
}

void LegModel::overrideRawJoints(RobotState& state) const {
    writeRawJoint(state, raw::JointRightAnkle_Pitch, ankle_.localEulerDegrees().y * kDegToRad);
    writeRawJoint(state, raw::JointRightKnee, knee_.localEulerDegrees().y * kDegToRad);
    writeRawJoint(state, raw::JointRightHip_Pitch, hip_.localEulerDegrees().y * kDegToRad);
    writeRawJoint(state, raw::JointRightHip_Yaw, hip_.localEulerDegrees().z * kDegToRad);
}

} // namespace oru
