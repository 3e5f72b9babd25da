#pragma once

#include "retarget/FscAlgorithm.h"
#include "retarget/LowerBodyFeet.h"
#include "retarget/LowerBodyLegModel.h"
#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"

#include <memory>

namespace oru {

// Parameters of the lower-body correction, taken from the configuration at each load.
struct CorrectionParameters {
    float hipsWidthM = 0.0f;   // metres: hipsWith, or hipsHeight when hipsWith is 0
    float hipsHeightM = 0.0f;  // metres: hipsHeight
    float ankleHeightM = 0.0f; // metres: ankleHeight
    float legLengthM = 0.0f;   // metres: legLength
};

// The lower-body stages of a retarget step: the lower-body correction (switched on by a
// non-zero hipsHeight) and the modes of lowerBodyMode (0 none, 1 leg model, 2 knee relative
// to ankle, 3 base on the floor with a slide height, 4 squat angles). Each operation is called
// at its place in the step; each acts only for the modes it concerns.
//
// Root pose: the correction sets it to the corrected hips; modes 1, 3 and 4 then set their
// own (they run after the correction); mode 0 without the correction leaves it to the intake,
// and mode 2 without the correction leaves it as it was.
//
// Divisions by configuration values or measured heights (hipMax equal to hipMin, hips at
// height 0 at the first step) that have no finite result leave the values they would have
// set unchanged for that step.
class LowerBody {
public:
    LowerBody();
    ~LowerBody();
    LowerBody(const LowerBody&) = delete;
    LowerBody& operator=(const LowerBody&) = delete;

    // Solver reset, after a configuration was loaded: builds the leg model in mode 1, takes the
    // correction parameters and switches the correction on when hipsHeight is not 0 (and all
    // four parameters are finite; otherwise it stays off with a warning).
    void reset(const RetargetConfig& config);

    // First step after a load: a new correction object when the correction is on. The mode 1
    // base pose and squat range, the initial hips height of modes 3 and 4 and the mode 3 slide
    // height are taken by this step's updateMode, after the correction pass, so that they are
    // measured on the same (corrected) hips the modes compare later.
    void firstStep(RobotState& state, const RetargetConfig& config);

    // Correction pass (only called while correctionOn()): corrects hips and legs of the pose
    // and sets the root pose.
    void correct(RobotState& state, const RetargetConfig& config);

    // Mode update before the main extraction pass (modes 1 and 3); in the first step after a
    // load it first takes the modes' starting values.
    void updateMode(RobotState& state, const RetargetConfig& config);

    // Raw joint overrides between the main extraction pass and the mapping (modes 1 and 4).
    void overrideRawJoints(RobotState& state, const RetargetConfig& config);

    // Adjustment of the raw joints after the mapping (mode 2).
    void adjustAfterMapping(RobotState& state, const RetargetConfig& config);

    bool correctionOn() const { return correctionOn_; }
    float slideSpeed() const { return slideSpeed_; }   // slide height per second (mode 3)
    float slideHeight() const { return slideHeight_; } // current slide height (mode 3)

    const CorrectionParameters& correctionParameters() const { return correctionParameters_; }
    // Null until the first step after a load with the correction on.
    const FscAlgorithm* correction() const { return correction_.get(); }
    // Null unless the configuration was loaded with lowerBodyMode 1.
    const LegModel* legModel() const { return legModel_.get(); }
    const FeetFrame& feetFrame() const { return feet_; }
    float initialHipsHeightM() const { return initialHipsHeightM_; } // modes 3 and 4

private:
    void fillCorrectionInput(const RobotState& state);
    void startMode(const RobotState& state, const RetargetConfig& config);
    void updateSlide(RobotState& state, const RetargetConfig& config);
    void overrideSquatAngles(RobotState& state, const RetargetConfig& config);

    CorrectionParameters correctionParameters_;
    bool correctionOn_ = false;           // off for a new Robot; set by reset
    CorrectionPose correctionInput_{};    // the current pose's hips and legs, for the correction
    std::unique_ptr<FscAlgorithm> correction_; // created at the first step after a load
    std::unique_ptr<LegModel> legModel_;  // mode 1 only; rebuilt at each load
    FeetFrame feet_;                      // modes 1, 3 and 4
    bool modeStartPending_ = false;       // set by firstStep, cleared by the next updateMode
    float initialHipsHeightM_ = 0.0f;     // metres, hips height at the first step (modes 3, 4),
                                          // after the correction when it is on
    float slideSpeed_ = 0.0f;             // slide height per second; 0 for a new Robot
    float slideHeight_ = 0.0f;            // 0 for a new Robot; slideHeightInit from the first
                                          // step of mode 3 on
};

} // namespace oru
