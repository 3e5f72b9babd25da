#pragma once

#include "retarget/AvatarFrameRecord.h"
#include "retarget/BoneSample.h"
#include "retarget/LowerBody.h"
#include "retarget/RawJointExtraction.h"
#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"
#include "retarget/SkeletonTables.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace oru {

// Source of the time a step measures: a monotonic reading in nanoseconds.
using MonotonicClockNs = std::function<int64_t()>;

// std::chrono::steady_clock now, in nanoseconds since its epoch.
int64_t steadyClockNowNs();

// The retarget solver: takes the captured avatar pose one frame at a time (queueAvatarFrame)
// and, in each step, turns it into robot joint positions (radians, by robot joint name), a
// root pose and, when smoothing is on, smoothed positions and speeds.
//
// Threads: queueAvatarFrame may be called from any thread (the queue lock guards the intake
// queues); everything else belongs to the one thread that drives this Robot.
// The root's position scaled by `rootScale` about the ground point of the first step after the
// solver reset (capture world, metres): the performer's travel and height become the robot's.
// Rotations are never scaled. A scale of 1 gives state.rootPosition exactly.
glm::vec3 scaledRootPosition(const RobotState& state, float rootScale);

class Robot {
public:
    // A first sample is queued this many times, at most this many stay queued, and a step
    // takes a sample only from a queue holding this many: the step after update k solves
    // update k - (kIntakeQueueDepth - 1).
    static constexpr int kIntakeQueueDepth = 3;

    // `clockNs` is read for measured time steps and timestamps; tests pass a fake one.
    explicit Robot(MonotonicClockNs clockNs = steadyClockNowNs);
    virtual ~Robot();

    Robot(const Robot&) = delete;
    Robot& operator=(const Robot&) = delete;

    // Replaces the configuration with the one in `text` (the whole "retarget.json", zero
    // terminated) and resets the solver. Every joint map, the raw joint values and the
    // mappings are emptied first; on failure (logged, one line) the rest of the configuration
    // keeps its values and the Robot has no mappings until a load succeeds.
    bool loadConfig(const char* text);

    // One retarget step. A time step greater than 0 (seconds) is used as given; otherwise the
    // step measures it on the clock since the last measured step, or since the solver reset
    // (or construction) for the first one. A step that finds no new sample does nothing.
    // Returns whether it stepped.
    bool step(float timeStepS);

    // A frame of its own without a new sample, for mappings changed since the last step (a
    // live edit on a stream whose source is slower than the stream): only the mapping stage
    // runs again, on the raw joint values the last step's mapping read. The extraction and the
    // lower-body stages, which carry state from step to step, do not advance. The time step is
    // measured on the clock since the last measured step (the speed limits govern the change
    // over the real time passed; each joint moves on from its previous position) and the
    // timestamp is stamped as in a measured step; the next step measures from here. For a
    // Robot driven by measured steps. Returns false, changing nothing, when no step has run
    // since the load.
    bool remapLastFrame();

    // The offline seam: one step with the time step `timeStepS` (seconds, > 0) whose timestamp
    // is `takeTimeNs`, the take's own time of the solved frame (nanoseconds from the take's
    // first frame, 0 <= takeTimeNs < 2^31 s), instead of a clock reading; the clock is not
    // read. Like step(), it does nothing when no new sample waits. Returns whether it stepped.
    bool stepAtTakeTime(float timeStepS, int64_t takeTimeNs);

    // Empties the mappings, the raw joint values and every robot joint map together, so no
    // map keeps a name the others lack. The mapping produces nothing until the next load.
    void clearJoints();

    // Raw joint value by index (radians, wrapped once into [-pi, pi]); 0 when never written.
    float rawJointValue(int index) const;

    // The intake: every present joint of `frame` is converted to the Robot's axis convention
    // (boneSampleFromAvatarJoint) and appended to its tag's queue (kIntakeQueueDepth copies
    // into an empty queue, so a first update survives two steps without a new one; at most
    // kIntakeQueueDepth samples stay queued); absent joints are left alone. When the hips are
    // present and the root follows the intake, their global pose becomes the root pose.
    void queueAvatarFrame(const AvatarFrameRecord& frame);

    // True when the intake sets the root pose from the hips sample: correction off and
    // lowerBodyMode 0.
    bool rootFollowsIntake() const;
    void setRootPose(const glm::vec3& positionM, const glm::quat& rotation);

    // Whether the steps note which limits held each mapping back (state().joints.mappingLimiters,
    // the limiter view); on for a new Robot. Off, the bits read 0 and a step skips the notes.
    void setLimiterNotes(bool on);
    bool limiterNotes() const { return limiterNotes_; }

    const RetargetConfig& config() const { return config_; }
    RetargetConfig& config() { return config_; }
    const RobotState& state() const { return state_; }

    // Read accessors of the output record's state.
    // Active position (radians) of a robot joint; returns 0, or 5 (out untouched) when absent.
    int jointPosition(const std::string& name, float& out) const;
    // The active positions by robot joint name: the smoothed ones when dataSmooth is on, else
    // the raw ones (RobotJointTable::byName; for the edges, not for every step).
    std::map<std::string, float> activeJointPositions() const;
    RobotJointValue activeJointValue() const;
    // The root position as sent: scaled by the configuration's rootScale (scaledRootPosition).
    void rootPosition(float& x, float& y, float& z) const;             // metres
    void rootRotation(float& x, float& y, float& z, float& w) const;   // record convention
    int slideSpeed(float& out) const;                                  // returns 0
    int slideHeight(float& out) const;                                 // returns 0
    // The lower-body stages (leg model, feet, slide), for views that draw them.
    const LowerBody& lowerBody() const { return lowerBody_; }

private:
    void resetSolver();
    void queueSampleLocked(int tag, const BoneSample& sample); // queueMutex_ held
    bool runStep(float timeStepS); // false when no queue gave a sample
    bool drainQueues();
    void measureTimeStep();     // state_.timeStepS and lastStepTimeNs from the clock
    void stampMeasuredTime();   // state_.timestamp* from the clock

    RetargetConfig config_;
    std::mutex queueMutex_; // guards intakeQueues_
    // A fixed ring of kIntakeQueueDepth samples per joint tag, oldest at `first`.
    struct IntakeQueue {
        std::array<BoneSample, kIntakeQueueDepth> samples;
        std::uint8_t first = 0;
        std::uint8_t count = 0;
    };
    std::array<IntakeQueue, kAvatarSlotCount> intakeQueues_; // by joint tag
    RobotState state_;
    RawJointExtraction rawJointExtraction_;
    LowerBody lowerBody_;
    MonotonicClockNs clockNs_;
    bool firstStepPending_ = true; // true for a new Robot and after every load
    // The raw joint values as the last step's mapping read them: a lower-body mode may rewrite
    // some after the mapping (mode 2), and a re-mapped frame must see what that step saw.
    RawJointValues rawJointsAsMapped_;
    bool limiterNotes_ = true;
};

} // namespace oru
