#include "retarget/LowerBody.h"

#include "retarget/RawJointExtraction.h"
#include "robot/RotationMath.h"

#include "engine/src/core/Log.h"

#include <algorithm>
#include <cmath>

namespace oru {
namespace {

constexpr float kHalfPi = 1.5707964f;

const glm::vec3 kAxisY{0.0f, 1.0f, 0.0f};
const glm::vec3 kAxisZ{0.0f, 0.0f, 1.0f};

} // namespace

LowerBody::LowerBody() = default;
LowerBody::~LowerBody() = default;

void LowerBody::reset(const RetargetConfig& config) {
    legModel_ = config.lowerBodyMode == 1 ? std::make_unique<LegModel>() : nullptr;
    correction_.reset();
    feet_ = FeetFrame{};
    modeStartPending_ = false;

    correctionParameters_.hipsWidthM = config.hipsWith != 0.0f ? config.hipsWith : config.hipsHeight;
    correctionParameters_.hipsHeightM = config.hipsHeight;
    correctionParameters_.ankleHeightM = config.ankleHeight;
    correctionParameters_.legLengthM = config.legLength;
    correctionOn_ = config.hipsHeight != 0.0f;
    if (correctionOn_ &&
        !(std::isfinite(correctionParameters_.hipsWidthM) && std::isfinite(config.hipsHeight) &&
          std::isfinite(config.ankleHeight) && std::isfinite(config.legLength))) {
        ILX_WARN("Lower-body correction off: hipsWith {}, hipsHeight {}, legLength {} and "
                 "ankleHeight {} must be finite",
                 config.hipsWith, config.hipsHeight, config.legLength, config.ankleHeight);
        correctionOn_ = false;
    }
}

void LowerBody::firstStep(RobotState& state, const RetargetConfig& /*config*/) {
    // The correction starts from the captured pose as it came in.
    if (correctionOn_) {
        fillCorrectionInput(state);
        auto correction = std::make_unique<FscAlgorithmImpl>();
        correction->init(correctionParameters_.hipsWidthM, correctionParameters_.hipsHeightM,
                         correctionParameters_.legLengthM, correctionParameters_.ankleHeightM,
                         correctionInput_);
        correction_ = std::move(correction);
    }
    // The modes measure their starting heights on the hips they compare later, which are the
    // corrected ones while the correction is on: so they start after this step's correction.
    modeStartPending_ = true;
}

void LowerBody::startMode(const RobotState& state, const RetargetConfig& config) {
    modeStartPending_ = false;
    const float hipsHeightM = state.globalPosition[bone::Hips].z;
    switch (config.lowerBodyMode) {
    case 1:
        if (legModel_) {
            updateFeetFrame(state, feet_);
            legModel_->start(feet_, hipsHeightM, config);
        }
        break;
    case 3:
        initialHipsHeightM_ = hipsHeightM;
        slideHeight_ = config.slideHeightInit;
        break;
    case 4:
        initialHipsHeightM_ = hipsHeightM;
        break;
    default:
        break;
    }
}

void LowerBody::updateMode(RobotState& state, const RetargetConfig& config) {
    if (modeStartPending_)
        startMode(state, config);
    // The leg model exists only when the configuration was loaded with mode 1; a mode changed
    // in the record after the load has no model to drive.
    if (config.lowerBodyMode == 1 && legModel_) {
        updateFeetFrame(state, feet_);
        legModel_->update(state, config, feet_);
    } else if (config.lowerBodyMode == 3) {
        updateSlide(state, config);
    }
}

void LowerBody::overrideRawJoints(RobotState& state, const RetargetConfig& config) {
    if (config.lowerBodyMode == 1 && legModel_)
        legModel_->overrideRawJoints(state);
    else if (config.lowerBodyMode == 4)
        overrideSquatAngles(state, config);
}

void LowerBody::adjustAfterMapping(RobotState& state, const RetargetConfig& config) {
    if (config.lowerBodyMode != 2)
        return;
    // Knees relative to the ankles. The mapping has read the raw joints already, so this
    // shows only in the raw joint read-out until the next extraction overwrites it.
    writeRawJoint(state, raw::JointRightKnee,
                  readRawJoint(state, raw::JointRightKnee) -
                      readRawJoint(state, raw::JointRightAnkle_Pitch));
    writeRawJoint(state, raw::JointLeftKnee,
                  readRawJoint(state, raw::JointLeftKnee) -
                      readRawJoint(state, raw::JointLeftAnkle_Pitch));
}

void LowerBody::updateSlide(RobotState& state, const RetargetConfig& config) {
    updateFeetFrame(state, feet_);
    state.rootPosition = glm::vec3(feet_.midpointM.x, feet_.midpointM.y, 0.0f);
    state.rootRotation =
        axisAngle(kAxisZ, std::atan2(feet_.forward.y, feet_.forward.x) - kHalfPi);

    const float heightRatio = state.globalPosition[bone::Hips].z / initialHipsHeightM_;
    if (!std::isfinite(heightRatio))
        return;
    if (heightRatio >= config.slideThresholdMax)
        slideSpeed_ = config.slideSpeed;
    else if (heightRatio <= config.slideThresholdMin)
        slideSpeed_ = -config.slideSpeed;
    else
        slideSpeed_ = 0.0f;
    const float heightM = std::min(
        std::max(slideHeight_ + slideSpeed_ * state.timeStepS, config.slideHeightMin),
        config.slideHeightMax);
    if (std::isfinite(heightM))
        slideHeight_ = heightM;
}

void LowerBody::overrideSquatAngles(RobotState& state, const RetargetConfig& config) {
    updateFeetFrame(state, feet_);
    state.rootPosition = glm::vec3(0.0f);
    state.rootRotation = glm::quat(1.0f, 0.0f, 0.0f, 0.0f);

    const float topM = initialHipsHeightM_ * config.hipMax;
    const float bottomM = initialHipsHeightM_ * config.hipMin;
    const float hipsHeightM = std::max(state.globalPosition[bone::Hips].z, bottomM);
    const float standRatio = (std::min(topM, hipsHeightM) - bottomM) / (topM - bottomM);
    if (!std::isfinite(standRatio))
        return;
    // 0 standing at the top of the range, a right angle at its bottom.
    const float ankleRad = (1.0f - standRatio) * kHalfPi;
    writeRawJoint(state, raw::JointLeftAnkle_Pitch, ankleRad);
    writeRawJoint(state, raw::JointLeftKnee, 2.0f * ankleRad);
    writeRawJoint(state, raw::JointRightAnkle_Pitch, ankleRad);
    writeRawJoint(state, raw::JointRightKnee, 2.0f * ankleRad);

    // The spine pitches back by the ankle angle, so the torso stays upright over the squat.
    const glm::quat spine = poseRotation(state.globalRotation[bone::Spine2]);
    const glm::vec3 spineZ = rotateVector(spine, kAxisZ);
    const glm::vec3 spineY = rotateVector(spine, kAxisY);
    writeRawJoint(state, raw::JointSpine_Pitch,
                  signedAngle(kAxisZ, reject(spineZ, spineY), spineY) - ankleRad);
}

} // namespace oru
