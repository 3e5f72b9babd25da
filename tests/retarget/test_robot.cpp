/*
 * Tests Robot, which takes avatar frames through queueAvatarFrame and steps one queued sample at a
 * time into a RobotState. It then maps raw joint values to named joints through the loaded
 * RetargetConfig and answers joint and root queries. The fixture injects a clock lambda reading
 * nowNs, so measured time steps and timestamps are exact. The tests cover queueing of three
 * samples per bone and measuring time from the clock when the given step is not positive. They
 * also check that loadConfig and clearJoints empty all name-keyed joint maps together, and how
 * speed and angle limits act through remapLastFrame and the limiter notes.
 */
#include "retarget/Robot.h"
#include "retarget/JointMappingStage.h"
#include "tests/retarget/AvatarFrameFromSamples.h"

#include "retarget/LogCapture.h"
#include "tests/retarget/JointValuesByName.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace oru {
namespace {

// Collects only the keys, so the comparisons check which joints a map holds and ignore their
// values.
template <typename Map>
std::set<std::string> namesOf(const Map& map) {
    std::set<std::string> names;
    for (const auto& entry : map)
        names.insert(entry.first);
    return names;
}

// A Robot on a hand-driven clock that starts far from 0, as a steady clock does.
class RobotTest : public ::testing::Test {
protected:
    // The clock starts far from zero to catch arithmetic that quietly assumes a clock starting
    // near 0.
    int64_t nowNs = 1'000'000'000'000'000; // about 11.6 days of uptime
    // nowNs is declared first, so it is initialised before Robot reads the clock for its start
    // time during construction.
    Robot robot{[this] { return nowNs; }};

    // One avatar update: every bone gets a sample whose local position x is `marker`.
    void queueUpdate(float marker) {
        std::array<BoneSample, kAvatarBoneCount> samples;
        for (int tag = 0; tag < kAvatarBoneCount; ++tag) {
            // y carries the bone tag so bones stay distinguishable, and x carries the marker that
            // shows which update a step consumed.
            samples[tag].localPosition = glm::vec3(marker, float(tag), 0.0f);
            samples[tag].globalPosition = glm::vec3(0.0f, 0.0f, marker);
        }
        robot.queueAvatarFrame(test::avatarFrameFromSamples(samples));
    }
    // Reads the left foot by default; any bone would do, since every bone gets the same marker.
    float takenMarker(int tag = bone::LeftFoot) const { return robot.state().localPosition[tag].x; }

    void load(const char* text) { ASSERT_TRUE(robot.loadConfig(text)) << text; }

    // All seven name-keyed maps must hold exactly the same joint names.
    void expectAllJointMapsHold(const std::set<std::string>& names) const {
        const RobotState& state = robot.state();
        EXPECT_EQ(namesOf(test::rawPositionOf(state)), names);
        EXPECT_EQ(namesOf(test::rawSpeedOf(state)), names);
        EXPECT_EQ(namesOf(test::previousRawPositionOf(state)), names);
        EXPECT_EQ(namesOf(test::smoothedPositionOf(state)), names);
        EXPECT_EQ(namesOf(test::smoothedSpeedOf(state)), names);
        EXPECT_EQ(namesOf(test::previousSmoothedPositionOf(state)), names);
        EXPECT_EQ(namesOf(test::smoothingWindowOf(state)), names);
    }
};

// With no sample taken, the time step and timestamp stay 0. Slot rotations stay all-zero
// quaternions, while rootRotation reports identity (w = 1). Raw values of any index, including 64
// and negatives, read 0. slideSpeed and slideHeight return 0 and write 0 into their out parameter.
TEST_F(RobotTest, NewRobotStartsEmptyAndStepsWithoutSamplesChangeNothing) {
    robot.step(0.0f);
    nowNs += 5'000'000;
    robot.step(0.1f);
    const RobotState& state = robot.state();
    EXPECT_EQ(state.timeStepS, 0.0f);
    EXPECT_EQ(state.timestampSeconds, 0);
    EXPECT_EQ(state.timestampNanoseconds, 0);
    float x, y, z, w;
    robot.rootRotation(x, y, z, w);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(y, 0.0f);
    EXPECT_EQ(z, 0.0f);
    EXPECT_EQ(w, 1.0f);
    robot.rootPosition(x, y, z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(0.0f));
    for (int i = 0; i < kAvatarSlotCount; ++i) {
        EXPECT_EQ(state.localRotation[i], glm::quat(0.0f, 0.0f, 0.0f, 0.0f)) << i;
        EXPECT_EQ(state.globalRotation[i], glm::quat(0.0f, 0.0f, 0.0f, 0.0f)) << i;
        EXPECT_EQ(state.localPosition[i], glm::vec3(0.0f)) << i;
        EXPECT_EQ(state.globalPosition[i], glm::vec3(0.0f)) << i;
    }
    EXPECT_EQ(state.joints.size(), 0u);
    EXPECT_TRUE(state.rawJointValues.empty());
    EXPECT_TRUE(robot.activeJointPositions().empty());
    EXPECT_EQ(robot.rawJointValue(0), 0.0f);
    EXPECT_EQ(robot.rawJointValue(64), 0.0f);
    EXPECT_EQ(robot.rawJointValue(-3), 0.0f);
    float slide = -1.0f;
    EXPECT_EQ(robot.slideSpeed(slide), 0);
    EXPECT_EQ(slide, 0.0f);
    slide = -1.0f;
    EXPECT_EQ(robot.slideHeight(slide), 0);
    EXPECT_EQ(slide, 0.0f);
}

// A queue is drained only while it holds three samples, so every sample is taken two updates
// after it arrived, and a first update (queued three times) carries exactly one step.
TEST_F(RobotTest, QueuesTakeOneSampleWhileThreeAreWaiting) {
    // The first update fills each queue with three copies, so the first step takes marker 1 and
    // leaves two waiting.
    queueUpdate(1.0f);
    robot.step(0.5f);
    EXPECT_EQ(takenMarker(), 1.0f);
    EXPECT_EQ(robot.state().timeStepS, 0.5f);
    EXPECT_EQ(robot.state().localPosition[bone::Hips], glm::vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(robot.state().globalPosition[bone::LeftHandPinky3], glm::vec3(0.0f, 0.0f, 1.0f));

    robot.step(0.25f); // two samples waiting: nothing happens
    EXPECT_EQ(robot.state().timeStepS, 0.5f);

    // Trace: queue [1 1], then 2 arrives to make [1 1 2] and 1 is taken. 3 arrives to make [1 2 3]
    // and 1 is taken. 4 arrives to make [2 3 4] and 2 is taken. 5 arrives to make [3 4 5] and 3 is
    // taken.
    const float expectedMarkers[] = {1.0f, 1.0f, 2.0f, 3.0f};
    for (int update = 0; update < 4; ++update) {
        queueUpdate(2.0f + float(update));
        robot.step(0.25f);
        EXPECT_EQ(takenMarker(), expectedMarkers[update]) << "update " << update;
        EXPECT_EQ(robot.state().timeStepS, 0.25f);
    }
}

TEST_F(RobotTest, QueueKeepsTheNewestThreeSamples) {
    for (float marker : {1.0f, 2.0f, 3.0f, 4.0f})
        queueUpdate(marker); // [1 1 1] then 2, 3, 4 push the oldest out: [2 3 4]
    // Taking 2 leaves [3 4], so the following step finds only two samples and leaves timeStepS at
    // 0.5.
    robot.step(0.5f);
    EXPECT_EQ(takenMarker(), 2.0f);
    robot.step(0.25f);
    EXPECT_EQ(robot.state().timeStepS, 0.5f);
}

TEST_F(RobotTest, OnlyThePresentJointsOfAFrameAreQueued) {
    AvatarFrameRecord frame;
    // A frame with no present flags queues nothing.
    robot.queueAvatarFrame(frame); // nothing present: nothing to step on
    robot.step(0.5f);
    EXPECT_EQ(robot.state().timeStepS, 0.0f);

    frame.present[bone::Head] = true;
    // Centimetres become metres, and the z input lands in x: (0, 0, 700) reads as (7, 0, 0).
    frame.joints[bone::Head].localPositionCm = {0.0f, 0.0f, 700.0f};
    frame.joints[bone::Neck].localPositionCm = {0.0f, 0.0f, 300.0f}; // absent: not taken
    robot.queueAvatarFrame(frame);
    robot.step(0.5f);
    EXPECT_EQ(robot.state().timeStepS, 0.5f);
    EXPECT_EQ(robot.state().localPosition[bone::Head], glm::vec3(7.0f, 0.0f, 0.0f));
    EXPECT_EQ(robot.state().localPosition[bone::Neck], glm::vec3(0.0f));
}

// A time step of 0 means measure: the first measurement runs from construction, 20,000,000 ns =
// 0.02 s.
TEST_F(RobotTest, FirstMeasuredStepSpansTheTimeSinceConstruction) {
    nowNs += 20'000'000;
    queueUpdate(1.0f);
    robot.step(0.0f);
    EXPECT_FLOAT_EQ(robot.state().timeStepS, 0.02f);
}

// Loading resets the measurement base. 11,111,111 ns truncates to 11111 µs, scaled by 0.001 twice.
TEST_F(RobotTest, MeasuredTimeStepRunsFromTheLoadAndAcrossStepsWithoutSamples) {
    nowNs += 3'000'000'000;
    load("{}");
    nowNs += 11'111'111; // whole microseconds count
    queueUpdate(1.0f);
    robot.step(0.0f);
    EXPECT_EQ(robot.state().timeStepS, float(11111) * 0.001f * 0.001f);

    nowNs += 2'000'000;
    // A step without a sample leaves the base where it was, so the next measured step spans 2 + 3
    // = 5 ms.
    robot.step(0.0f); // nothing new: no measurement
    nowNs += 3'000'000;
    queueUpdate(2.0f);
    // A negative or NaN given step counts as invalid and is measured instead.
    robot.step(-1.0f);
    EXPECT_FLOAT_EQ(robot.state().timeStepS, 0.005f);

    nowNs += 4'000'000;
    queueUpdate(3.0f);
    robot.step(std::nanf("")); // not a valid time step either: measured
    EXPECT_FLOAT_EQ(robot.state().timeStepS, 0.004f);
}

// The timestamp is time since the load, split into whole seconds and nanoseconds.
TEST_F(RobotTest, GivenTimeStepLeavesTheTimestampAndTheMeasurementBase) {
    load("{}");
    nowNs += 1'500'000'000;
    queueUpdate(1.0f);
    robot.step(0.0f);
    EXPECT_EQ(robot.state().timestampSeconds, 1);
    EXPECT_EQ(robot.state().timestampNanoseconds, 500'000'000);

    nowNs += 1'000'000'000;
    queueUpdate(2.0f);
    // A positive given step moves neither the timestamp nor the base, so the next measured step
    // spans 1 + 0.25 = 1.25 s and the timestamp reads 2.75 s.
    robot.step(0.1f);
    EXPECT_EQ(robot.state().timeStepS, 0.1f);
    EXPECT_EQ(robot.state().timestampSeconds, 1);
    EXPECT_EQ(robot.state().timestampNanoseconds, 500'000'000);

    nowNs += 250'000'000;
    queueUpdate(3.0f);
    robot.step(0.0f);
    EXPECT_FLOAT_EQ(robot.state().timeStepS, 1.25f);
    EXPECT_EQ(robot.state().timestampSeconds, 2);
    EXPECT_EQ(robot.state().timestampNanoseconds, 750'000'000);
}

// Past 2^33 ns a float of the elapsed time is 1024 ns coarse; the remainder must still be
// exact and within [0, 1e9).
TEST_F(RobotTest, TimestampRemainderIsExactLongAfterTheStart) {
    load("{}");
    // Each row is {elapsed ns, seconds, nanoseconds}. 9,000,000,010 lies above 2^33, where a float
    // of the elapsed time would lose the trailing 10 ns.
    const int64_t cases[][3] = {
        {9'000'000'010, 9, 10},
        {8'999'999'999, 8, 999'999'999},
        {3'600'000'000'123, 3600, 123},
    };
    const int64_t start = nowNs;
    for (const auto& c : cases) {
        nowNs = start + c[0];
        queueUpdate(1.0f);
        robot.step(0.0f);
        EXPECT_EQ(robot.state().timestampSeconds, c[1]) << c[0];
        EXPECT_EQ(robot.state().timestampNanoseconds, c[2]) << c[0];
    }
}

// Raw index 64 has no source in the avatar frame (rawJointValue(64) reads 0), so the joint is its
// offset alone: 30° · pi/180 = 0.5235988 rad.
TEST_F(RobotTest, MappingWithoutSourceGivesItsOffset) {
    load(R"({"urdfJointNames": ["elbow"],
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "elbow", "offset": 30,
                                 "useSpeedLimit": false}]})");
    queueUpdate(1.0f);
    robot.step(0.0f);
    float position = 0.0f;
    ASSERT_EQ(robot.jointPosition("elbow", position), 0);
    EXPECT_FLOAT_EQ(position, 0.5235988f);

    float untouched = 42.0f;
    // An unmapped name returns 5 and leaves the output untouched.
    EXPECT_EQ(robot.jointPosition("knee", untouched), 5);
    EXPECT_EQ(untouched, 42.0f);
}

// activeJointPositions chooses between smoothed and raw by dataSmooth at the moment of the call,
// so editing it through config() switches without a step.
TEST_F(RobotTest, ActivePositionsAreTheSmoothedOnesWhenSmoothing) {
    load(R"({"dataSmooth": true,
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a", "offset": 10,
                                 "useSpeedLimit": false}]})");
    queueUpdate(1.0f);
    robot.step(0.0f);
    EXPECT_EQ(robot.activeJointPositions(), test::smoothedPositionOf(robot.state()));
    EXPECT_NE(robot.activeJointPositions(), test::rawPositionOf(robot.state()));
    robot.config().dataSmooth = false;
    EXPECT_EQ(robot.activeJointPositions(), test::rawPositionOf(robot.state()));
}

// The load empties every map at once, before any step; the next step refills them with only the
// names mapped now.
TEST_F(RobotTest, LoadEmptiesEveryJointMapTogether) {
    load(R"({"dataSmooth": true, "retargetJoints": [
             {"rawJoint": 64, "retargetJoint": "a", "offset": 10},
             {"rawJoint": 64, "retargetJoint": "b", "offset": 20}]})");
    queueUpdate(1.0f);
    robot.step(0.0f);
    expectAllJointMapsHold({"a", "b"});

    load(R"({"dataSmooth": true, "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a"}]})");
    expectAllJointMapsHold({});
    queueUpdate(2.0f);
    robot.step(0.0f);
    expectAllJointMapsHold({"a"});
}

// A failed load logs one error and drops the mappings and joint maps. Other fields keep their old
// values and take none from the failing text: lowerBodyMode stays 0 although that text set 1.
TEST_F(RobotTest, FailedLoadKeepsTheOldValuesButNoMappings) {
    load(R"({"hipsHeight": 0.5, "urdfJointNames": ["a"],
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a"}]})");
    queueUpdate(1.0f);
    robot.step(0.0f);

    test::LogCapture log;
    EXPECT_FALSE(robot.loadConfig(R"({"lowerBodyMode": 1, "retargetJoints": {}})"));
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_TRUE(robot.config().retargetJoints.empty());
    EXPECT_EQ(robot.config().hipsHeight, 0.5f);
    EXPECT_EQ(robot.config().lowerBodyMode, 0);
    EXPECT_EQ(robot.config().urdfJointNames, std::vector<std::string>{"a"});
    expectAllJointMapsHold({});

    // A null pointer and trailing text both fail as well.
    EXPECT_FALSE(robot.loadConfig(nullptr));
    EXPECT_FALSE(robot.loadConfig("{} trailing"));
}

// clearJoints keeps urdfJointNames. With no mappings left, later steps put nothing back into the
// maps.
TEST_F(RobotTest, ClearJointsEmptiesMappingsAndEveryJointMap) {
    load(R"({"dataSmooth": true, "urdfJointNames": ["a"],
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a", "offset": 10}]})");
    queueUpdate(1.0f);
    robot.step(0.0f);
    expectAllJointMapsHold({"a"});

    robot.clearJoints();
    expectAllJointMapsHold({});
    EXPECT_TRUE(robot.state().rawJointValues.empty());
    EXPECT_TRUE(robot.config().retargetJoints.empty());
    EXPECT_EQ(robot.config().urdfJointNames, std::vector<std::string>{"a"});

    queueUpdate(2.0f);
    robot.step(0.0f);
    expectAllJointMapsHold({});
}

// The root follows the intake only while hipsHeight is 0 and lowerBodyMode is 0.
TEST_F(RobotTest, RootFollowsTheIntakeOnlyWithoutCorrectionInModeZero) {
    struct Case {
        const char* text;
        bool follows;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"hipsHeight": 0.5})", false},
        {R"({"lowerBodyMode": 1})", false},
        {R"({"lowerBodyMode": 2})", false},
        {R"({"hipsHeight": 0.0, "lowerBodyMode": 0})", true},
    };
    EXPECT_TRUE(robot.rootFollowsIntake()); // a new Robot
    for (const Case& c : cases) {
        load(c.text);
        EXPECT_EQ(robot.rootFollowsIntake(), c.follows) << c.text;
    }
}

TEST_F(RobotTest, RootRotationIsReadInRecordConvention) {
    // glm::quat takes w first, so this is w 0.5, x 0.1, y 0.2, z 0.3.
    robot.setRootPose(glm::vec3(1.0f, 2.0f, 3.0f), glm::quat(0.5f, 0.1f, 0.2f, 0.3f));
    float x, y, z, w;
    robot.rootPosition(x, y, z);
    EXPECT_EQ(glm::vec3(x, y, z), glm::vec3(1.0f, 2.0f, 3.0f));
    // The state keeps the quaternion as given, but rootRotation reports x and z negated: (−0.1,
    // 0.2, −0.3, 0.5).
    robot.rootRotation(x, y, z, w);
    EXPECT_EQ(x, -0.1f);
    EXPECT_EQ(y, 0.2f);
    EXPECT_EQ(z, -0.3f);
    EXPECT_EQ(w, 0.5f);
    EXPECT_EQ(robot.state().rootRotation, glm::quat(0.5f, 0.1f, 0.2f, 0.3f));
}

// The default constructor reads steadyClockNowNs once for startTimeNs.
TEST(RobotClock, DefaultClockIsSteadyNanoseconds) {
    const int64_t before = steadyClockNowNs();
    Robot robot;
    const int64_t after = steadyClockNowNs();
    EXPECT_GE(robot.state().startTimeNs, before);
    EXPECT_LE(robot.state().startTimeNs, after);
}

// The editor changes mappings in place; the joint table follows at the next step, and a
// joint no longer mapped keeps its last values as the name-keyed maps did.
TEST_F(RobotTest, AMappingEditedInPlaceIsPickedUpAtTheNextStep) {
    load(R"({"urdfJointNames": ["a", "b"],
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a", "offset": 10,
                                 "useSpeedLimit": false}]})");
    queueUpdate(1.0f);
    robot.step(0.01f);
    float position = 0.0f;
    ASSERT_EQ(robot.jointPosition("a", position), 0);
    EXPECT_EQ(robot.jointPosition("b", position), 5);

    // The mapping is edited through config() with no reload.
    robot.config().retargetJoints[0].retargetJoint = "b";
    robot.config().retargetJoints[0].offset = 20.0f;
    queueUpdate(2.0f);
    robot.step(0.01f);
    // b now gets 20° = 0.34906584 rad, while a keeps its last 10° = 0.17453292 rad.
    ASSERT_EQ(robot.jointPosition("b", position), 0);
    EXPECT_FLOAT_EQ(position, 0.34906584f);
    ASSERT_EQ(robot.jointPosition("a", position), 0);
    EXPECT_FLOAT_EQ(position, 0.17453292f);
}


// A live edit without a new sample: the mapping alone runs again as a frame of its own. Its
// time step is the real time since the last step, so the speed limit walks the joint on from
// where it stood; the timestamp goes on, and the next step measures from the re-mapped frame.
TEST_F(RobotTest, RemappingTheLastFrameIsAMeasuredFrameThatTheSpeedLimitGoverns) {
    // remapLastFrame needs a step taken since the last load.
    EXPECT_FALSE(robot.remapLastFrame()); // never stepped
    load(R"({"urdfJointNames": ["a"],
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a", "maxSpeed": 1.0}]})");
    EXPECT_FALSE(robot.remapLastFrame()); // no step since the load
    EXPECT_EQ(robot.state().timestampNanoseconds, 0);
    // Timestamps count from this load.
    const int64_t loadedNs = nowNs;

    nowNs += 10'000'000;
    queueUpdate(1.0f);
    ASSERT_TRUE(robot.step(0.0f));
    nowNs += 5'000'000;
    // step returns false when no new sample was taken.
    EXPECT_FALSE(robot.step(0.0f)); // no new sample: nothing

    // 30° is about 0.52 rad, far more than the 1 rad/s allowed over the next 20 ms.
    robot.config().retargetJoints[0].offset = 30.0f; // far beyond 1 rad/s
    nowNs += 15'000'000;
    // The step spans 5 + 15 ms since the last step, so the joint moves 1 rad/s · 0.02 s = 0.02
    // from 0. Its raw speed sits at the limit, and mapping 0 is noted as speed-limited.
    ASSERT_TRUE(robot.remapLastFrame());
    const RobotState& state = robot.state();
    EXPECT_FLOAT_EQ(state.timeStepS, 0.02f);
    EXPECT_EQ(int64_t(state.timestampSeconds) * 1'000'000'000 + state.timestampNanoseconds, nowNs - loadedNs);
    float position = 0.0f;
    ASSERT_EQ(robot.jointPosition("a", position), 0);
    EXPECT_FLOAT_EQ(position, 0.02f);
    EXPECT_FLOAT_EQ(test::rawSpeedOf(state).at("a"), 1.0f);
    EXPECT_EQ(state.joints.mappingLimiters.at(0), kSpeedLimit);

    nowNs += 10'000'000;
    queueUpdate(2.0f);
    // Measured from the remapped frame: 10 ms, adding 0.01 to reach 0.03.
    ASSERT_TRUE(robot.step(0.0f));
    EXPECT_FLOAT_EQ(state.timeStepS, 0.01f);
    ASSERT_EQ(robot.jointPosition("a", position), 0);
    EXPECT_FLOAT_EQ(position, 0.03f);
}


// The limiter notes are for a view that shows them: switched off, the bits read 0 at once and
// stay 0 while the steps go on; on again, the next step notes again.
TEST_F(RobotTest, LimiterNotesSwitchedOffReadZero) {
    // max 0.1 clamps the 30° offset, so every step notes the angle limit.
    load(R"({"urdfJointNames": ["a"],
             "retargetJoints": [{"rawJoint": 64, "retargetJoint": "a", "offset": 30, "max": 0.1,
                                 "useSpeedLimit": false}]})");
    // Notes are on for a new Robot.
    EXPECT_TRUE(robot.limiterNotes());
    const auto stepAndRead = [&](float marker) {
        queueUpdate(marker);
        EXPECT_TRUE(robot.step(0.01f));
        float position = 0.0f;
        EXPECT_EQ(robot.jointPosition("a", position), 0);
        EXPECT_FLOAT_EQ(position, 0.1f);
        return robot.state().joints.mappingLimiters.at(0);
    };
    EXPECT_EQ(stepAndRead(1.0f), kAngleLimit);
    // Switching notes off clears the bits at once, without waiting for a step.
    robot.setLimiterNotes(false);
    EXPECT_EQ(robot.state().joints.mappingLimiters.at(0), 0);
    EXPECT_EQ(stepAndRead(2.0f), 0);
    robot.setLimiterNotes(true);
    EXPECT_EQ(stepAndRead(3.0f), kAngleLimit);
}

} // namespace
} // namespace oru
