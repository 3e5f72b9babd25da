#include "retarget/Robot.h"

#include "retarget/AxisConvention.h"
#include "retarget/JointMappingStage.h"

#include "engine/src/core/Log.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <string>
#include <utility>

namespace oru {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// A queue is drained only while it holds more than this many samples, so the three copies of
// a first update carry one step, and later steps wait for new samples.
constexpr size_t kSamplesKeptInQueue = Robot::kIntakeQueueDepth - 1;
constexpr size_t kLargestQueueLength = Robot::kIntakeQueueDepth;

} // namespace

int64_t steadyClockNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Robot::Robot(MonotonicClockNs clockNs) : clockNs_(std::move(clockNs)) {
    // The first measured step of a Robot that is never loaded spans the time since
    // construction, not the clock's whole count since its epoch.
    state_.startTimeNs = clockNs_();
    state_.lastStepTimeNs = state_.startTimeNs;
}

Robot::~Robot() = default;

bool Robot::loadConfig(const char* text) {
    // Every joint map is emptied together, so none keeps a name that a dropped mapping left.
    clearJoints();

    if (text == nullptr) {
        ILX_ERROR("loadConfig: no retarget configuration text given");
        return false;
    }
    RetargetConfig loaded;
    std::string error;
    if (!readRetargetConfig(text, loaded, error)) {
        ILX_ERROR("loadConfig: retarget configuration not loaded: {}", error);
        return false;
    }
    config_ = std::move(loaded);
    // The robot joints get their indices once here; the mapping stage only checks them.
    resolveRobotJoints(config_, state_.joints);
    resetSolver();
    return true;
}

void Robot::resetSolver() {
    state_.shoulderAngleDeg = config_.shoulderAngle;
    state_.startTimeNs = clockNs_();
    // Measured time steps start from here, so the first one after a load spans the time
    // since the load rather than since the last step of an earlier configuration.
    state_.lastStepTimeNs = state_.startTimeNs;
    state_.leftShoulderHoldRad = 0.0f;
    state_.rightShoulderHoldRad = 0.0f;
    state_.lastGroupAngles = {};
    state_.rootGroundPointSet = false;
    lowerBody_.reset(config_);
    firstStepPending_ = true;
}

bool Robot::drainQueues() {
    bool tookSample = false;
    std::lock_guard<std::mutex> lock(queueMutex_);
    for (int tag = 0; tag < kAvatarSlotCount; ++tag) {
        IntakeQueue& queue = intakeQueues_[tag];
        if (queue.count <= kSamplesKeptInQueue)
            continue;
        const BoneSample& sample = queue.samples[queue.first];
        state_.localRotation[tag] = sample.localRotation;
        state_.localPosition[tag] = sample.localPosition;
        state_.globalRotation[tag] = sample.globalRotation;
        state_.globalPosition[tag] = sample.globalPosition;
        queue.first = std::uint8_t((queue.first + 1) % kLargestQueueLength);
        --queue.count;
        tookSample = true;
    }
    return tookSample;
}

bool Robot::step(float timeStepS) {
    return runStep(timeStepS);
}

bool Robot::remapLastFrame() {
    if (firstStepPending_)
        return false;
    measureTimeStep();
    // The last step's mapping input in, the raw joint read-out (mode 2 rewrites it after the
    // mapping) back afterwards, so neither drifts by being mapped twice.
    std::swap(state_.rawJointValues, rawJointsAsMapped_);
    mapRobotJoints(config_, state_, limiterNotes_);
    std::swap(state_.rawJointValues, rawJointsAsMapped_);
    stampMeasuredTime();
    return true;
}

void Robot::measureTimeStep() {
    const int64_t now = clockNs_();
    const int64_t elapsedUs = (now - state_.lastStepTimeNs) / 1000;
    state_.timeStepS = float(elapsedUs) * 0.001f * 0.001f;
    state_.lastStepTimeNs = now;
}

void Robot::stampMeasuredTime() {
    // Split in integers: a float of the elapsed nanoseconds loses the sub-second part
    // after a few seconds and could give a negative or a full-second remainder.
    const int64_t elapsedNs = clockNs_() - state_.startTimeNs;
    state_.timestampSeconds = int32_t(elapsedNs / kNanosecondsPerSecond);
    state_.timestampNanoseconds = int32_t(elapsedNs % kNanosecondsPerSecond);
}

bool Robot::stepAtTakeTime(float timeStepS, int64_t takeTimeNs) {
    assert(timeStepS > 0.0f && takeTimeNs >= 0 &&
           "Robot::stepAtTakeTime(): the time step must be > 0 and the take time >= 0");
    if (!runStep(timeStepS))
        return false;
    state_.timestampSeconds = int32_t(takeTimeNs / kNanosecondsPerSecond);
    state_.timestampNanoseconds = int32_t(takeTimeNs % kNanosecondsPerSecond);
    return true;
}

bool Robot::runStep(float timeStepS) {
    if (!drainQueues())
        return false;

    // NaN counts as "not given", like 0 and negative values.
    const bool measured = !(timeStepS > 0.0f);
    if (measured)
        measureTimeStep();
    else
        state_.timeStepS = timeStepS;

    rawJointExtraction_.prePass(state_, config_);
    if (firstStepPending_) {
        firstStepPending_ = false;
        lowerBody_.firstStep(state_, config_);
    }
    if (lowerBody_.correctionOn())
        lowerBody_.correct(state_, config_);
    lowerBody_.updateMode(state_, config_);
    rawJointExtraction_.mainPass(state_, config_);
    lowerBody_.overrideRawJoints(state_, config_);
    rawJointsAsMapped_ = state_.rawJointValues;
    mapRobotJoints(config_, state_, limiterNotes_);
    lowerBody_.adjustAfterMapping(state_, config_);
    if (!state_.rootGroundPointSet) {
        state_.rootGroundPointM = glm::vec3(state_.rootPosition.x, state_.rootPosition.y, 0.0f);
        state_.rootGroundPointSet = true;
    }

    if (measured)
        stampMeasuredTime();
    return true;
}

void Robot::setLimiterNotes(bool on) {
    if (!on && limiterNotes_)
        std::fill(state_.joints.mappingLimiters.begin(), state_.joints.mappingLimiters.end(), std::uint8_t{0});
    limiterNotes_ = on;
}

void Robot::clearJoints() {
    state_.rawJointValues.clear();
    rawJointsAsMapped_.clear();
    state_.joints.clear();
    config_.retargetJoints.clear();
}

float Robot::rawJointValue(int index) const {
    return wrapAngleOnce(readRawJoint(state_, index));
}

void Robot::queueAvatarFrame(const AvatarFrameRecord& frame) {
    // Converted before the lock is taken, so a reader on another thread waits for the
    // queueing only.
    std::array<BoneSample, kAvatarBoneCount> samples;
    for (int tag = 0; tag < kAvatarBoneCount; ++tag)
        if (frame.present[tag])
            samples[tag] = boneSampleFromAvatarJoint(frame.joints[tag]);
    if (frame.present[bone::Hips] && rootFollowsIntake())
        setRootPose(samples[bone::Hips].globalPosition, samples[bone::Hips].globalRotation);

    std::lock_guard<std::mutex> lock(queueMutex_);
    for (int tag = 0; tag < kAvatarBoneCount; ++tag)
        if (frame.present[tag])
            queueSampleLocked(tag, samples[tag]);
}

void Robot::queueSampleLocked(int tag, const BoneSample& sample) {
    IntakeQueue& queue = intakeQueues_[tag];
    if (queue.count == 0) {
        queue.samples.fill(sample);
        queue.first = 0;
        queue.count = kLargestQueueLength;
        return;
    }
    if (queue.count == kLargestQueueLength) {
        // Full: the newest replaces the oldest, which moves on by one.
        queue.samples[queue.first] = sample;
        queue.first = std::uint8_t((queue.first + 1) % kLargestQueueLength);
        return;
    }
    queue.samples[(queue.first + queue.count) % kLargestQueueLength] = sample;
    ++queue.count;
}

bool Robot::rootFollowsIntake() const {
    return !lowerBody_.correctionOn() && config_.lowerBodyMode == 0;
}

void Robot::setRootPose(const glm::vec3& positionM, const glm::quat& rotation) {
    state_.rootPosition = positionM;
    state_.rootRotation = rotation;
}

int Robot::jointPosition(const std::string& name, float& out) const {
    const int index = state_.joints.indexOf(name);
    if (index < 0 || !state_.joints.holds(activeJointValue(), std::size_t(index)))
        return 5;
    out = state_.joints.value(activeJointValue(), std::size_t(index));
    return 0;
}

RobotJointValue Robot::activeJointValue() const {
    return config_.dataSmooth ? RobotJointValue::SmoothedPosition : RobotJointValue::RawPosition;
}

std::map<std::string, float> Robot::activeJointPositions() const {
    return state_.joints.byName(activeJointValue());
}

void Robot::rootPosition(float& x, float& y, float& z) const {
    const glm::vec3 root = scaledRootPosition(state_, config_.rootScale);
    x = root.x;
    y = root.y;
    z = root.z;
}

glm::vec3 scaledRootPosition(const RobotState& state, float rootScale) {
    // A scale of 1 hands the root on untouched, to the last bit.
    if (rootScale == 1.0f)
        return state.rootPosition;
    const glm::vec3 ground = state.rootGroundPointSet ? state.rootGroundPointM : glm::vec3(0.0f);
    return ground + rootScale * (state.rootPosition - ground);
}

void Robot::rootRotation(float& x, float& y, float& z, float& w) const {
    const glm::quat record = recordRotationFromRobot(state_.rootRotation);
    x = record.x;
    y = record.y;
    z = record.z;
    w = record.w;
}

int Robot::slideSpeed(float& out) const {
    out = lowerBody_.slideSpeed();
    return 0;
}

int Robot::slideHeight(float& out) const {
    out = lowerBody_.slideHeight();
    return 0;
}

} // namespace oru
