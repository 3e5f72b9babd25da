/*
 * Tests of mapRobotJoints, which turns a RobotState's raw joint values into named robot joint
 * values by the JointMapping entries of a RetargetConfig: sign, an offset in degrees, a clamp,
 * angle limits, speed limits, optional smoothing and per-mapping limiter bits. Each test fills
 * timeStepS and rawJointValues, calls mapRobotJoints one or more times on the same state, which
 * carries the previous positions from call to call, and reads the results by joint name through
 * the JointValuesByName helpers. The last test checks wrapAngleOnce on its own.
 */
#include "retarget/JointMappingStage.h"
#include "tests/retarget/JointValuesByName.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

namespace oru {
namespace {

// The key set of any map of pairs, so tests can compare which joint names a map holds without its
// values.
template <typename Map>
std::set<std::string> namesOf(const Map& map) {
    std::set<std::string> names;
    for (const auto& entry : map)
        names.insert(entry.first);
    return names;
}

// A mapping from raw joint rawJoint to robot joint robotJoint; all other fields keep their
// defaults, so the speed limit stays on unless a test turns it off.
JointMapping mappingFor(const std::string& robotJoint, int32_t rawJoint) {
    JointMapping mapping;
    mapping.retargetJoint = robotJoint;
    mapping.rawJoint = rawJoint;
    return mapping;
}

// Worked values, all in radians: 30 degrees gives 0.5235988; an offset of 200 degrees is clamped
// to 179 degrees, 3.1241393, even when min and max are wider; sign -1 with raw 0.1 and offset 10
// degrees gives -0.1 + 0.1745329 = 0.0745329; raw 4.0 is wrapped once to 4.0 - 2π = -2.2831855.
TEST(JointMappingStage, SignOffsetClampAndAngleLimits) {
    struct Case {
        const char* what;
        std::optional<float> rawValue; // of raw joint 5 (or of rawJoint when set)
        int32_t rawJoint;
        int32_t sign;
        float offsetDeg;
        float min, max;
        bool configAngleLimit, mappingAngleLimit;
        float expected;
        // A bit mask of kRangeClamp and kAngleLimit, compared with the single entry of
        // mappingLimiters.
        std::uint8_t limiters;  // which limits changed the value
    };
    const float pi = 3.1415927f;
    const std::uint8_t clamp = kRangeClamp, angle = kAngleLimit;
    const Case cases[] = {
        {"no source, offset 30 degrees", std::nullopt, 64, 1, 30.0f, -pi, pi, true, true, 0.5235988f, 0},
        {"offset 200 clamps to 179 degrees", std::nullopt, 64, 1, 200.0f, -pi, pi, false, false, 3.1241393f, clamp},
        {"offset -200 clamps to -179 degrees", std::nullopt, 64, 1, -200.0f, -pi, pi, true, false, -3.1241393f, clamp},
        {"clamp holds inside wider limits", std::nullopt, 64, 1, 200.0f, -4.0f, 4.0f, true, true, 3.1241393f, clamp},
        {"lower limit", -0.5f, 5, 1, 0.0f, 0.0f, 1.0f, true, true, 0.0f, angle},
        {"upper limit", 2.0f, 5, 1, 0.0f, 0.0f, 1.0f, true, true, 1.0f, angle},
        {"limits off in the configuration", -0.5f, 5, 1, 0.0f, 0.0f, 1.0f, false, true, -0.5f, 0},
        {"limits off in the mapping", -0.5f, 5, 1, 0.0f, 0.0f, 1.0f, true, false, -0.5f, 0},
        {"negative sign", 0.3f, 5, -1, 0.0f, -pi, pi, true, true, -0.3f, 0},
        {"sign and offset", 0.1f, 5, -1, 10.0f, -pi, pi, true, true, 0.07453292f, 0},
        {"raw value wrapped once", 4.0f, 5, 1, 0.0f, -pi, pi, true, true, -2.2831855f, 0},
        {"raw joint outside the table reads 0", std::nullopt, 99, 1, 5.0f, -pi, pi, true, true, 0.08726646f, 0},
        {"negative raw joint reads 0", std::nullopt, -1, -1, 0.0f, -pi, pi, true, true, 0.0f, 0},
    };
    // Each case gets a fresh config and state, so the previous position is 0 and the expected
    // speed is the result divided by the 0.01 s step.
    for (const Case& c : cases) {
        RetargetConfig config;
        config.useAngleLimit = c.configAngleLimit;
        JointMapping mapping = mappingFor("joint", c.rawJoint);
        mapping.sign = c.sign;
        mapping.offset = c.offsetDeg;
        mapping.min = c.min;
        mapping.max = c.max;
        mapping.useAngleLimit = c.mappingAngleLimit;
        mapping.useSpeedLimit = false;
        config.retargetJoints = {mapping};

        RobotState state;
        state.timeStepS = 0.01f;
        // Without a raw value the raw joint reads 0, so only sign, offset and the limits shape the
        // result; joints 99 and -1 lie outside the table and read 0 too.
        if (c.rawValue)
            state.rawJointValues[c.rawJoint] = *c.rawValue;
        state.rawJointValues[6] = 1.0f; // another raw joint, never read here
        mapRobotJoints(config, state);
        ASSERT_EQ(test::rawPositionOf(state).count("joint"), 1u) << c.what;
        EXPECT_FLOAT_EQ(test::rawPositionOf(state).at("joint"), c.expected) << c.what;
        EXPECT_FLOAT_EQ(test::rawSpeedOf(state).at("joint"), c.expected / 0.01f) << c.what;
        // After the call the previous raw position already holds this step's result.
        EXPECT_FLOAT_EQ(test::previousRawPositionOf(state).at("joint"), c.expected) << c.what;
        EXPECT_EQ(state.joints.mappingLimiters, std::vector<std::uint8_t>{c.limiters}) << c.what;
    }
}

// The limiter view: which limits held each joint back in the last step, by the mapping whose
// value stands; a joint that reaches its target is no longer marked.
TEST(JointMappingStage, LimitersNoteTheSpeedAndAngleLimitedJointsOfTheLastStep) {
    // Four mappings, but only three names: mappingLimiters has one entry per mapping, while
    // limitersByRobotJoint gives one per joint name, taken from the name's last mapping.
    RetargetConfig config;
    JointMapping slow = mappingFor("slow", 1);
    // slow wants 0.25 but may move 0.1 per step, so it is speed-limited; bounded and both read 1.0
    // against a maximum of 0.5.
    slow.maxSpeed = 10.0f;  // 0.1 rad per 0.01 s step
    JointMapping bounded = mappingFor("bounded", 2);
    bounded.max = 0.5f;
    bounded.useSpeedLimit = false;
    JointMapping both = mappingFor("both", 2);
    both.max = 0.5f;
    both.maxSpeed = 10.0f;
    JointMapping overwritten = mappingFor("bounded", 3);  // the second mapping of "bounded" wins
    overwritten.useSpeedLimit = false;
    config.retargetJoints = {slow, bounded, both, overwritten};

    RobotState state;
    state.timeStepS = 0.01f;
    state.rawJointValues[1] = 0.25f;
    state.rawJointValues[2] = 1.0f;
    state.rawJointValues[3] = 0.2f;
    mapRobotJoints(config, state);
    const std::uint8_t speed = kSpeedLimit, angle = kAngleLimit;
    // The fourth entry is 0: the second "bounded" mapping reads 0.2 with no limit reached.
    EXPECT_EQ(state.joints.mappingLimiters, (std::vector<std::uint8_t>{speed, angle, std::uint8_t(angle | speed), 0}));
    // Filled with 9 and sized 7 so the check also shows that the stale size and values are
    // replaced.
    std::vector<std::uint8_t> byJoint(7, 9);  // a reused vector is resized to the table
    limitersByRobotJoint(state.joints, byJoint);
    ASSERT_EQ(state.joints.names, (std::vector<std::string>{"slow", "bounded", "both"}));
    // "bounded" reports 0 because its surviving value comes from the unlimited second mapping.
    EXPECT_EQ(byJoint, (std::vector<std::uint8_t>{speed, 0, std::uint8_t(angle | speed)}));

    // "slow" reaches 0.25 in its third step (0.1, 0.2, then 0.25 unhindered); "both" reaches
    // its limit 0.5 in its fifth and from then on is held by the angle limit only.
    for (int stepIndex = 0; stepIndex < 5; ++stepIndex)
        mapRobotJoints(config, state);
    limitersByRobotJoint(state.joints, byJoint);
    EXPECT_EQ(byJoint, (std::vector<std::uint8_t>{0, 0, angle}));
    EXPECT_FLOAT_EQ(test::rawPositionOf(state).at("slow"), 0.25f);
    EXPECT_FLOAT_EQ(test::rawPositionOf(state).at("both"), 0.5f);
}

// Without the notes (no view shows them) the stage computes the very same positions and
// speeds, step after step, and sets no bit.
TEST(JointMappingStage, WithoutLimiterNotesThePositionsAreTheSameAndNoBitIsSet) {
    // One mapping for each kind of limit: slow by speed, bounded by its maximum once raw joint 2
    // passes 0.5, clamped by its 200 degree offset, with smoothing on so the smoothed values are
    // compared as well.
    RetargetConfig config;
    JointMapping slow = mappingFor("slow", 1);
    slow.maxSpeed = 10.0f;
    JointMapping bounded = mappingFor("bounded", 2);
    bounded.max = 0.5f;
    JointMapping clamped = mappingFor("clamped", 3);
    clamped.offset = 200.0f;
    clamped.useSpeedLimit = false;
    config.retargetJoints = {slow, bounded, clamped};
    config.dataSmooth = true;

    // Two states fed the same inputs; only the third argument of mapRobotJoints, which turns the
    // limiter notes on, differs.
    RobotState noted, unnoted;
    for (int stepIndex = 0; stepIndex < 6; ++stepIndex) {
        for (RobotState* state : {&noted, &unnoted}) {
            state->timeStepS = 0.01f;
            // Raw joint 1 cycles 0, 0.3, 0.6 and raw joint 2 rises by 0.2 per step, so the limits
            // engage at different steps.
            state->rawJointValues[1] = 0.3f * float(stepIndex % 3);
            state->rawJointValues[2] = 0.2f * float(stepIndex);
            state->rawJointValues[3] = 0.1f;
        }
        mapRobotJoints(config, noted, true);
        mapRobotJoints(config, unnoted, false);
        for (const RobotJointValue which : {RobotJointValue::RawPosition, RobotJointValue::RawSpeed,
                                            RobotJointValue::SmoothedPosition, RobotJointValue::SmoothedSpeed})
            EXPECT_EQ(unnoted.joints.byName(which), noted.joints.byName(which)) << "step " << stepIndex;
        EXPECT_EQ(unnoted.joints.mappingLimiters, (std::vector<std::uint8_t>{0, 0, 0})) << "step " << stepIndex;
    }
    // The noted run did see every kind of limit, so both ran through the limited branches.
    EXPECT_EQ(noted.joints.mappingLimiters[2], kRangeClamp);
    EXPECT_EQ(noted.joints.mappingLimiters[1], kAngleLimit);
}

// maxSpeed 1 with a 0.1 s step allows 0.1 per step: ten steps from 0 reach the target 1.0 at speed
// 1, and the eleventh holds it with speed 0.
TEST(JointMappingStage, SpeedLimitStepsTowardsTheTarget) {
    RetargetConfig config;
    JointMapping mapping = mappingFor("knee", 3);
    mapping.maxSpeed = 1.0f;
    config.retargetJoints = {mapping};
    RobotState state;
    state.timeStepS = 0.1f;
    state.rawJointValues[3] = 1.0f;

    for (int step = 1; step <= 10; ++step) {
        mapRobotJoints(config, state);
        EXPECT_NEAR(test::rawPositionOf(state).at("knee"), 0.1f * step, 1e-6f) << "step " << step;
        EXPECT_NEAR(test::rawSpeedOf(state).at("knee"), 1.0f, 1e-5f) << "step " << step;
    }
    mapRobotJoints(config, state);
    EXPECT_NEAR(test::rawPositionOf(state).at("knee"), 1.0f, 1e-6f);
    EXPECT_NEAR(test::rawSpeedOf(state).at("knee"), 0.0f, 1e-5f);

    // Downwards the same way, and with the master switch off the jump is taken at once.
    state.rawJointValues[3] = -1.0f;
    // From 1.0 towards -1.0 one limited step gives 0.9.
    mapRobotJoints(config, state);
    EXPECT_NEAR(test::rawPositionOf(state).at("knee"), 0.9f, 1e-6f);
    // The config's own switch overrides the mapping's speed limit, so the next call lands on -1.0
    // directly.
    config.useSpeedLimit = false;
    mapRobotJoints(config, state);
    EXPECT_FLOAT_EQ(test::rawPositionOf(state).at("knee"), -1.0f);
}

// With maxSpeed -1 the joint stays at 0 on every step although its target is 1.0.
TEST(JointMappingStage, NegativeSpeedLimitHoldsTheJointInsteadOfDrivingItAway) {
    RetargetConfig config;
    JointMapping mapping = mappingFor("knee", 3);
    mapping.maxSpeed = -1.0f;
    config.retargetJoints = {mapping};
    RobotState state;
    state.timeStepS = 0.1f;
    state.rawJointValues[3] = 1.0f;
    for (int step = 0; step < 5; ++step) {
        mapRobotJoints(config, state);
        EXPECT_EQ(test::rawPositionOf(state).at("knee"), 0.0f) << "step " << step;
    }
}

TEST(JointMappingStage, SecondMappingForAJointWinsAndLimitsFromTheFirstResult) {
    RetargetConfig config;
    JointMapping first = mappingFor("wrist", 1);
    first.useSpeedLimit = false;
    JointMapping second = mappingFor("wrist", 2);
    second.maxSpeed = 1.0f;
    config.retargetJoints = {first, second};
    RobotState state;
    state.timeStepS = 0.1f;
    state.rawJointValues[1] = 0.5f;
    state.rawJointValues[2] = 1.0f;

    mapRobotJoints(config, state);
    // The second mapping starts from 0.5 (the first one's result of this step), not from 0.
    EXPECT_NEAR(test::rawPositionOf(state).at("wrist"), 0.6f, 1e-6f);
    // The speed is 1.0, that is (0.6 - 0.5) / 0.1, measured from the first mapping's result of
    // this step.
    EXPECT_NEAR(test::rawSpeedOf(state).at("wrist"), 1.0f, 1e-5f);
    EXPECT_EQ(test::rawPositionOf(state).size(), 1u);
}

// With dataSmooth every value map and the smoothing windows hold exactly the mapped names; hip's
// first window sample is its raw 0.25, the first smoothed position equals it, and the smoothed
// speed is 0.25 / 0.5 s = 0.5.
TEST(JointMappingStage, SmoothingFillsTheWindowAndKeepsEveryMapOverTheSameNames) {
    RetargetConfig config;
    config.dataSmooth = true;
    JointMapping hip = mappingFor("hip", 14);
    JointMapping knee = mappingFor("knee", 17);
    hip.useSpeedLimit = knee.useSpeedLimit = false;
    config.retargetJoints = {hip, knee};
    RobotState state;
    state.timeStepS = 0.5f;
    state.rawJointValues[14] = 0.25f;
    state.rawJointValues[17] = -1.0f;

    mapRobotJoints(config, state);
    const std::set<std::string> names{"hip", "knee"};
    EXPECT_EQ(namesOf(test::rawPositionOf(state)), names);
    EXPECT_EQ(namesOf(test::rawSpeedOf(state)), names);
    EXPECT_EQ(namesOf(test::previousRawPositionOf(state)), names);
    EXPECT_EQ(namesOf(test::smoothedPositionOf(state)), names);
    EXPECT_EQ(namesOf(test::smoothedSpeedOf(state)), names);
    EXPECT_EQ(namesOf(test::previousSmoothedPositionOf(state)), names);
    EXPECT_EQ(namesOf(test::smoothingWindowOf(state)), names);
    ASSERT_FALSE(state.joints.smoothingWindow[0].empty());
    EXPECT_EQ(state.joints.smoothingWindow[0].samples().front(), 0.25f);
    EXPECT_NEAR(test::smoothedPositionOf(state).at("hip"), 0.25f, 1e-6f);
    EXPECT_NEAR(test::smoothedSpeedOf(state).at("hip"), 0.5f, 1e-5f); // from 0 to 0.25 in 0.5 s
    EXPECT_NEAR(test::smoothedPositionOf(state).at("knee"), -1.0f, 1e-6f);

    // Five more steps with knee's raw value held at -1.0 leave its smoothed position there, its
    // smoothed speed 0, and the previous smoothed position equal to the current one.
    for (int step = 0; step < 5; ++step)
        mapRobotJoints(config, state);
    EXPECT_NEAR(test::smoothedPositionOf(state).at("knee"), -1.0f, 1e-6f);
    EXPECT_NEAR(test::smoothedSpeedOf(state).at("knee"), 0.0f, 1e-5f);
    EXPECT_EQ(test::previousSmoothedPositionOf(state).at("knee"), test::smoothedPositionOf(state).at("knee"));
}

// Without dataSmooth only the raw values are written, so no joint is marked smoothed and the
// smoothed views, read through hasSmoothed, are empty.
TEST(JointMappingStage, WithoutSmoothingTheSmoothedMapsStayEmpty) {
    RetargetConfig config;
    config.retargetJoints = {mappingFor("hip", 14)};
    RobotState state;
    state.timeStepS = 0.1f;
    mapRobotJoints(config, state);
    EXPECT_EQ(namesOf(test::rawPositionOf(state)), std::set<std::string>{"hip"});
    EXPECT_TRUE(test::smoothedPositionOf(state).empty());
    EXPECT_TRUE(test::smoothedSpeedOf(state).empty());
    EXPECT_TRUE(test::smoothingWindowOf(state).empty());
}

// Values within ±π, the bounds included, are returned unchanged; beyond them one turn of 2π is
// added or taken away, only once, so 10.0 becomes 3.7168146, still above π.
TEST(WrapAngleOnce, TurnsByOneTurnAtMost) {
    EXPECT_EQ(wrapAngleOnce(3.1415927f), 3.1415927f);
    EXPECT_EQ(wrapAngleOnce(-3.1415927f), -3.1415927f);
    EXPECT_FLOAT_EQ(wrapAngleOnce(3.2f), 3.2f - 6.2831855f);
    EXPECT_FLOAT_EQ(wrapAngleOnce(-3.2f), -3.2f + 6.2831855f);
    EXPECT_FLOAT_EQ(wrapAngleOnce(10.0f), 10.0f - 6.2831855f); // still above pi
    EXPECT_EQ(wrapAngleOnce(0.5f), 0.5f);
}

} // namespace
} // namespace oru
