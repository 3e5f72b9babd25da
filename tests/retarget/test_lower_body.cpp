/*
 * Tests the lower-body stages of retargeting: the feet frame, the leg correction, the squat, slide
 * and knee rules of modes 2 to 4, the leg model of mode 1, the guards on divisions with no finite
 * result, and the same behaviour seen through a Robot. Poses are built with PoseBuilder around the
 * `standing` helper and copied into a RobotState by `putPose`. LowerBodyRun calls the LowerBody
 * stages in a fixed order each step: firstStep once after load, correct when the correction is on,
 * then updateMode, overrideRawJoints and adjustAfterMapping. The Robot tests instead queue frames
 * with `feed` and call Robot::step, so configuration parsing, the intake and the mapping take part
 * too.
 */
#include "tests/retarget/AvatarFrameFromSamples.h"
#include "retarget/FscAlgorithm.h"
#include "retarget/LowerBody.h"
#include "retarget/Robot.h"

#include "retarget/LogCapture.h"
#include "retarget/PoseBuilder.h"
#include "robot/RandomPose.h"
#include "tests/retarget/JointValuesByName.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace oru {
namespace {

using test::axisAngleDeg;
using test::kAxisX;
using test::kAxisY;
using test::kAxisZ;
using test::kDegToRad;
using test::PoseBuilder;

// Float values of pi and pi/2, used for radian expectations and for wrapping sums by 2 * kPi.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kStandardHipsHeightM = 0.95f; // the standard rest skeleton's hips
// Two up-legs 0.09 m either side of the hips give 0.18 m; the correction's stance shift is
// measured against this spacing.
constexpr float kStandardHipSpacingM = 0.18f; // its two up-legs, 9 cm either side

// q and -q are one rotation.
::testing::AssertionResult sameRotation(const glm::quat& a, const glm::quat& b,
                                        float tolerance = 1e-5f) {
    // Takes the smaller of |a - b| and |a + b| as 4-vectors, so a sign-flipped quaternion passes:
    // a = (0,0,0,1) and b = (0,0,0,-1) give 2 and 0, and 0 is within tolerance.
    const float d = std::min(glm::length(glm::vec4(a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w)),
                             glm::length(glm::vec4(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w)));
    // The tolerance is inclusive, so a distance exactly equal to it still passes.
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    // On failure both quaternions are printed as x, y, z, w, which gtest appends to the failing
    // expectation's message.
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", "
           << b.y << ", " << b.z << ", " << b.w << ")";
}

::testing::AssertionResult near(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-5f) {
    // Plain Euclidean distance, so the default 1e-5 is an absolute bound in the vectors' units
    // (metres or unit directions here).
    if (glm::length(a - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs ("
                                         << b.x << ", " << b.y << ", " << b.z << ")";
}

// True only when all three components are neither NaN nor infinite; used by the degenerate-pose
// and property tests.
bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}
// The same check over all four quaternion components.
bool finite(const glm::quat& q) {
    return std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
}

// The standard pose standing with its hips at `hipsHeightM` over (x, y), turned by yawDeg.
PoseBuilder standing(float hipsHeightM = kStandardHipsHeightM, float yawDeg = 0.0f,
                     float x = 0.0f, float y = 0.0f) {
    // The builder starts from the standard rest pose; only the hips are moved here, so the feet
    // keep their rest offsets under the hips.
    PoseBuilder pose;
    // The offset puts the hips at (x, y) with height on Z, and the rotation about Z turns the
    // whole skeleton by yawDeg; the calls chain on the returned builder.
    pose.offset(bone::Hips, {x, y, hipsHeightM}).set(bone::Hips, kAxisZ, yawDeg);
    return pose;
}

// Copies the pose into the state's per-bone arrays; root pose, raw joint values and time step are
// left as they were, which later tests rely on.
void putPose(RobotState& state, const PoseBuilder& pose) {
    const auto samples = pose.samples();
    // Local and global values are written together for every avatar bone, so a stage reading
    // either kind sees the same pose.
    for (int b = 0; b < kAvatarBoneCount; ++b) {
        state.localRotation[b] = samples[b].localRotation;
        state.localPosition[b] = samples[b].localPosition;
        state.globalRotation[b] = samples[b].globalRotation;
        state.globalPosition[b] = samples[b].globalPosition;
    }
}

// Drives a LowerBody through the lower-body places of a retarget step, without the raw joint
// extraction, so tests see the stages' own effect.
struct LowerBodyRun {
    // Config read by every stage; tests edit its fields before load, and one test edits it after
    // the first step.
    RetargetConfig config;
    RobotState state;
    // The stages under test, which keep state between steps (initial hips height, slide, leg model
    // base).
    LowerBody lowerBody;
    // Set by load so that the next step runs firstStep, which records the initial values the modes
    // compare against.
    bool firstStepPending = true;

    // Must be called after the config is filled in and before the first step, since reset reads
    // the config to decide, for example, whether the correction is on.
    void load() {
        lowerBody.reset(config);
        firstStepPending = true;
    }
    // Time steps default to 0.1 s, which the speed expectations in the slide and base tests are
    // computed from.
    void step(const PoseBuilder& pose, float timeStepS = 0.1f) {
        putPose(state, pose);
        state.timeStepS = timeStepS;
        // firstStep runs before the correction on the very first frame, and only once per load.
        if (firstStepPending) {
            firstStepPending = false;
            lowerBody.firstStep(state, config);
        }
        // The correction runs before updateMode, so the modes compare corrected hips and feet
        // rather than the raw pose.
        if (lowerBody.correctionOn())
            lowerBody.correct(state, config);
        // Raw joint values are not extracted from the pose here, so overrideRawJoints and
        // adjustAfterMapping act on whatever the test left in rawJointValues.
        lowerBody.updateMode(state, config);
        lowerBody.overrideRawJoints(state, config);
        lowerBody.adjustAfterMapping(state, config);
    }
    // Reads back a raw joint by its index after the stages have written it.
    float rawJoint(int index) const {
        return state.rawJointValues.value(index);
    }
    // Dereferences the leg model pointer without a check; every caller here has set lowerBodyMode
    // to 1.
    const LegModel& legModel() const { return *lowerBody.legModel(); }
};

// ---------------------------------------------------------------------------------------
// Forward direction and feet midpoint

TEST(FeetFrameTest, HeadingIsTheFeetsMeanHorizontalXAxisAndTheMidpointLiesOnTheFloor) {
    RobotState state;
    // Hips at height 0.9 over (1, -2) with no yaw, so the rest feet lie symmetric about that
    // point.
    PoseBuilder pose = standing(0.9f, 0.0f, 1.0f, -2.0f);
    // Feet turned out by 20 degrees each and pitched down: the mean heading stays forward.
    pose.set(bone::LeftFoot, kAxisY, 30.0f).turn(bone::LeftFoot, kAxisZ, 20.0f);
    // The two yaws of +20 and -20 degrees cancel in the mean, and the differing pitches only
    // shorten each foot's horizontal X axis, so the heading stays on world X.
    pose.set(bone::RightFoot, kAxisY, 50.0f).turn(bone::RightFoot, kAxisZ, -20.0f);
    putPose(state, pose);
    FeetFrame feet;
    // The feet frame is filled from the state's global foot poses.
    updateFeetFrame(state, feet);
    EXPECT_TRUE(near(feet.forward, kAxisX));
    const auto w = pose.globalPositions();
    // The midpoint is the mean of the two feet's X and Y with Z forced to 0, whatever the foot
    // heights.
    EXPECT_TRUE(near(feet.midpointM,
                     {(w[bone::LeftFoot].x + w[bone::RightFoot].x) / 2,
                      (w[bone::LeftFoot].y + w[bone::RightFoot].y) / 2, 0.0f}));
    // With symmetric feet the midpoint is the hips' floor point, (1, -2, 0).
    EXPECT_TRUE(near(feet.midpointM, {1.0f, -2.0f, 0.0f}));

    putPose(state, standing(0.9f, 135.0f));
    updateFeetFrame(state, feet);
    // A 135-degree yaw gives (cos 135, sin 135, 0) = (-0.7071, 0.7071, 0).
    EXPECT_TRUE(near(feet.forward, {-std::sqrt(0.5f), std::sqrt(0.5f), 0.0f}));
}

// One FeetFrame is reused across every call, so each degenerate case below is judged against the
// heading left by the previous valid pose.
TEST(FeetFrameTest, UndefinedHeadingKeepsThePreviousOneStartingFromTheWorldXAxis) {
    RobotState state;
    FeetFrame feet;
    // A foot pointing straight down (its X axis turned onto -Z): no horizontal heading.
    PoseBuilder footDown = standing(0.9f, 60.0f);
    // The first update has no valid previous heading, so the frame keeps its starting heading,
    // world X, even though the hips are yawed 60 degrees.
    footDown.set(bone::LeftFoot, kAxisY, 90.0f);
    putPose(state, footDown);
    updateFeetFrame(state, feet);
    // Compared exactly, because the starting heading is copied through rather than computed.
    EXPECT_EQ(feet.forward, kAxisX);

    putPose(state, standing(0.9f, 60.0f));
    updateFeetFrame(state, feet);
    // A 60-degree yaw gives (cos 60, sin 60, 0) = (0.5, 0.866, 0).
    const glm::vec3 turned(0.5f, std::sqrt(0.75f), 0.0f);
    EXPECT_TRUE(near(feet.forward, turned));

    struct Case {
        const char* what;
        int bone;
        float leftYawDeg, rightYawDeg, pitchDeg;
    };
    // Each case removes the horizontal heading of one foot (pitched straight up or down) or of
    // their mean (yaws of +90 and -90 cancel); any of these leaves the 60-degree heading
    // unchanged.
    const Case cases[] = {
        {"left foot straight up", bone::LeftFoot, 0.0f, 0.0f, -90.0f},
        {"right foot straight down", bone::RightFoot, 0.0f, 0.0f, 90.0f},
        {"feet pointing exactly apart", bone::LeftFoot, 90.0f, -90.0f, 0.0f},
    };
    for (const Case& c : cases) {
        PoseBuilder pose = standing(0.9f, 0.0f);
        pose.set(bone::LeftFoot, kAxisZ, c.leftYawDeg).set(bone::RightFoot, kAxisZ, c.rightYawDeg);
        // The pitch is added about Y after the yaws, on the case's chosen foot only.
        pose.turn(c.bone, kAxisY, c.pitchDeg);
        putPose(state, pose);
        updateFeetFrame(state, feet);
        EXPECT_TRUE(near(feet.forward, turned)) << c.what;
        // Even with no usable heading the midpoint must stay finite.
        EXPECT_TRUE(finite(feet.midpointM)) << c.what;
    }
}

// ---------------------------------------------------------------------------------------
// The correction

CorrectionPose correctionPoseOf(const PoseBuilder& pose) {
    const auto g = pose.globalRotations();
    const auto w = pose.globalPositions();
    const int bones[kCorrectionBoneCount] = {bone::Hips,       bone::LeftUpLeg, bone::LeftLeg,
                                             bone::LeftFoot,   bone::RightUpLeg, bone::RightLeg,
                                             bone::RightFoot};
    CorrectionPose out{};
    for (int k = 0; k < kCorrectionBoneCount; ++k)
        out[k] = {w[bones[k]], g[bones[k]]};
    return out;
}

// A value-initialised record starts every entry at the origin with the identity rotation.
TEST(FscAlgorithmTest, FreshOutputRecordHoldsZeroPositionsAndIdentityRotations) {
    const CorrectionPose fresh{};
    for (const CorrectionBonePose& entry : fresh) {
        // Compared exactly, since value-initialisation gives these values with no arithmetic.
        EXPECT_EQ(entry.positionM, glm::vec3(0.0f));
        EXPECT_EQ(entry.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
}

// Random leg poses: the output follows the description's formulas, the shins aim at the moved
// feet, and the up-legs keep their initial offsets from the hips.
TEST(FscAlgorithmTest, ScalesHipsShiftsFeetAndReAimsShinsAtThem) {
    // Robot dimensions fed to init; they differ from the reference so the scale is not 1.
    const float hipsWidthM = 0.1f, hipsHeightM = 0.5f, legLengthM = 0.4f, ankleHeightM = 0.1f;
    // The scale is the robot's total leg height over the reference 0.87 m: (0.5 + 0.4 + 0.1) /
    // 0.87 ≈ 1.149.
    const float scale = (hipsHeightM + legLengthM + ankleHeightM) / (0.0f + 0.45f + 0.42f);
    FscAlgorithmImpl correction;
    // init also reads a rest pose, from which it measures the hip spacing checked next.
    correction.init(hipsWidthM, hipsHeightM, legLengthM, ankleHeightM, correctionPoseOf(standing()));
    // The spacing taken from the standard rest pose is the 0.18 m between its up-legs.
    EXPECT_NEAR(correction.hipSpacingM(), kStandardHipSpacingM, 1e-6f);
    // Half of the spacing the scaled hips would leave unused: (0.18 - 1.149 * 0.1) / 2 ≈ 0.0325 m
    // for each foot.
    const float stanceShiftM = (kStandardHipSpacingM - scale * hipsWidthM) * 0.5f;

    // A fixed seed makes the fifty poses the same on every run.
    testing::RandomPose random(7);
    // Each trial randomises hips height, yaw and floor position and every leg bone's local
    // rotation.
    for (int trial = 0; trial < 50; ++trial) {
        PoseBuilder pose = standing(random.uniform(0.5f, 1.1f), random.uniform(-180.0f, 180.0f),
                                    random.uniform(-2.0f, 2.0f), random.uniform(-2.0f, 2.0f));
        for (int b : {bone::LeftUpLeg, bone::LeftLeg, bone::LeftFoot, bone::RightUpLeg,
                      bone::RightLeg, bone::RightFoot})
            pose.setLocal(b, random.rotation());
        const CorrectionPose in = correctionPoseOf(pose);
        CorrectionPose out{};
        // The output record starts zeroed, so any entry the correction fails to write would show
        // up as origin or identity below.
        correction.process(60, in, out);

        using namespace correction_bone;
        // The hips move to their position times the scale, e.g. a hips height of 0.9 becomes about
        // 1.034, and keep their rotation.
        EXPECT_TRUE(near(out[Hips].positionM, scale * in[Hips].positionM));
        EXPECT_TRUE(sameRotation(out[Hips].rotation, in[Hips].rotation));
        // The feet are raised by the reference ankle 0.42 less the scaled robot ankle: 0.42 -
        // 1.149 * 0.1 ≈ 0.305 m.
        const glm::vec3 lift(0.0f, 0.0f, 0.42f - scale * ankleHeightM);
        // The left foot also moves by the stance shift along its own X axis, and the right foot
        // moves the same distance the other way.
        const glm::vec3 leftTarget = scale * in[LeftFoot].positionM + lift +
                                     stanceShiftM * (in[LeftFoot].rotation * kAxisX);
        const glm::vec3 rightTarget = scale * in[RightFoot].positionM + lift -
                                      stanceShiftM * (in[RightFoot].rotation * kAxisX);
        EXPECT_TRUE(near(out[LeftFoot].positionM, leftTarget));
        EXPECT_TRUE(near(out[RightFoot].positionM, rightTarget));
        // Feet and up-legs keep their input rotations; only the shins are re-aimed.
        EXPECT_TRUE(sameRotation(out[LeftFoot].rotation, in[LeftFoot].rotation));
        EXPECT_TRUE(sameRotation(out[RightFoot].rotation, in[RightFoot].rotation));
        EXPECT_TRUE(sameRotation(out[LeftUpLeg].rotation, in[LeftUpLeg].rotation));

        // Up-legs: the hips' new pose carries their rest offsets (not the record's zero).
        const glm::vec3 leftOffset = pose.localOffset(bone::LeftUpLeg);
        const glm::vec3 rightOffset = pose.localOffset(bone::RightUpLeg);
        // Each up-leg hangs from the corrected hips by its rest offset, so it follows the scaled
        // hips rather than its own scaled input.
        EXPECT_TRUE(near(out[LeftUpLeg].positionM,
                         out[Hips].positionM + out[Hips].rotation * leftOffset));
        EXPECT_TRUE(near(out[RightUpLeg].positionM,
                         out[Hips].positionM + out[Hips].rotation * rightOffset));
        // Knees hang from the up-legs by the thigh; shins point from the knees at the targets.
        EXPECT_TRUE(near(out[LeftLeg].positionM,
                         out[LeftUpLeg].positionM +
                             out[LeftUpLeg].rotation * pose.localOffset(bone::LeftLeg)));
        // A shin's direction is taken as its leg bone's -Z axis.
        const glm::vec3 leftShin = out[LeftLeg].rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        const glm::vec3 rightShin = out[RightLeg].rotation * glm::vec3(0.0f, 0.0f, -1.0f);
        // The looser 1e-4 bound covers the normalisation of a short knee-to-target vector.
        EXPECT_TRUE(near(leftShin, glm::normalize(leftTarget - out[LeftLeg].positionM), 1e-4f));
        EXPECT_TRUE(near(rightShin, glm::normalize(rightTarget - out[RightLeg].positionM), 1e-4f));
    }
}

// The config field is spelled hipsWith, as the code names it.
TEST(LowerBodyCorrectionTest, HipsWidthIsHipsWithWhenSetAndOtherwiseHipsHeight) {
    struct Case {
        float hipsWith, expectedHipsWidthM;
    };
    // hipsWith 0 makes the width fall back to hipsHeight 0.3; a non-zero 0.12 is used as given.
    for (const Case c : {Case{0.0f, 0.3f}, Case{0.12f, 0.12f}}) {
        LowerBodyRun run;
        // Scale 1: the robot's dimensions add up to the reference ones.
        run.config.hipsHeight = 0.3f;
        run.config.legLength = 0.35f;
        run.config.ankleHeight = 0.22f;
        run.config.hipsWith = c.hipsWith;
        run.load();
        // A non-zero hipsHeight with finite dimensions turns the correction on at load.
        ASSERT_TRUE(run.lowerBody.correctionOn());
        // Compared exactly, because the width is copied from the config or from hipsHeight.
        EXPECT_EQ(run.lowerBody.correctionParameters().hipsWidthM, c.expectedHipsWidthM);
        run.step(standing());
        // The left foot moves forward (along its X axis) by half of the spare hip width.
        const float shiftM = (kStandardHipSpacingM - c.expectedHipsWidthM) * 0.5f;
        // At yaw 0 each foot's X axis is world X, so the shift appears directly in the global X
        // coordinate.
        EXPECT_NEAR(run.state.globalPosition[bone::LeftFoot].x, shiftM, 1e-5f) << c.hipsWith;
        EXPECT_NEAR(run.state.globalPosition[bone::RightFoot].x, -shiftM, 1e-5f) << c.hipsWith;
        // With scale 1 the lift is 0.42 - 0.22 = 0.20 m, added to the foot's own height of 0.07 m.
        EXPECT_NEAR(run.state.globalPosition[bone::LeftFoot].z, 0.07f + 0.42f - 0.22f, 1e-5f);
    }
}

// After the correction the pose's local values agree with its global ones: forward
// kinematics from the hips over the corrected local rotations and positions gives back the
// corrected global poses, and the up-legs sit beside the hips, not at the origin.
TEST(LowerBodyCorrectionTest, CorrectedLocalValuesAgreeWithTheCorrectedGlobalPose) {
    // Seed 11 fixes the twenty random poses of this test.
    testing::RandomPose random(11);
    LowerBodyRun run;
    // These dimensions give a scale of (0.6 + 0.45 + 0.08) / 0.87 ≈ 1.30, so the correction really
    // moves the bones.
    run.config.hipsHeight = 0.6f;
    run.config.legLength = 0.45f;
    run.config.ankleHeight = 0.08f;
    run.load();
    for (int trial = 0; trial < 20; ++trial) {
        PoseBuilder pose = standing(random.uniform(0.7f, 1.0f), random.uniform(-180.0f, 180.0f),
                                    random.uniform(-1.0f, 1.0f), random.uniform(-1.0f, 1.0f));
        // Each of the seven correction bones gets an extra random turn of up to 40 degrees about a
        // random axis.
        for (int b : {bone::Hips, bone::LeftUpLeg, bone::LeftLeg, bone::LeftFoot,
                      bone::RightUpLeg, bone::RightLeg, bone::RightFoot})
            pose.turn(b, random.unitVector(), random.uniform(-40.0f, 40.0f));
        run.step(pose);
        const RobotState& s = run.state;

        // The hips are the chain's top bone, so their local pose must equal their global pose, and
        // the root must follow the corrected hips.
        EXPECT_EQ(s.localPosition[bone::Hips], s.globalPosition[bone::Hips]);
        EXPECT_EQ(s.localRotation[bone::Hips], s.globalRotation[bone::Hips]);
        EXPECT_EQ(s.rootPosition, s.globalPosition[bone::Hips]);
        EXPECT_EQ(s.rootRotation, s.globalRotation[bone::Hips]);
        // Walks each leg from the hips, composing local rotations and positions, and checks every
        // bone against its corrected global pose.
        for (const auto& chain : {std::array<int, 3>{bone::LeftUpLeg, bone::LeftLeg, bone::LeftFoot},
                                  std::array<int, 3>{bone::RightUpLeg, bone::RightLeg, bone::RightFoot}}) {
            glm::quat parentRotation = s.localRotation[bone::Hips];
            glm::vec3 parentPosition = s.localPosition[bone::Hips];
            for (int b : chain) {
                const glm::vec3 position = parentPosition + parentRotation * s.localPosition[b];
                const glm::quat rotation = parentRotation * s.localRotation[b];
                // 2e-5 allows for the rounding that builds up over three composed bones.
                EXPECT_TRUE(near(position, s.globalPosition[b], 2e-5f)) << b;
                EXPECT_TRUE(sameRotation(rotation, s.globalRotation[b], 2e-5f)) << b;
                parentPosition = position;
                parentRotation = rotation;
            }
        }
        // The up-legs must keep their rest distance from the hips, both as a local offset and as a
        // global distance.
        const float upLegOffsetM = glm::length(pose.localOffset(bone::LeftUpLeg));
        EXPECT_NEAR(glm::length(s.localPosition[bone::LeftUpLeg]), upLegOffsetM, 1e-5f);
        EXPECT_NEAR(glm::distance(s.globalPosition[bone::RightUpLeg], s.globalPosition[bone::Hips]),
                    upLegOffsetM, 1e-5f);
    }
}

TEST(LowerBodyCorrectionTest, StaysOffForHipsHeightZeroAndForNonFiniteParameters) {
    // hipsHeight is left at its default, which keeps the correction off even though legLength is
    // set.
    LowerBodyRun off;
    off.config.legLength = 0.4f;
    off.load();
    off.step(standing(0.9f, 0.0f, 0.5f));
    EXPECT_FALSE(off.lowerBody.correctionOn());
    // With the correction off no correction object is created, so its pointer is null.
    EXPECT_EQ(off.lowerBody.correction(), nullptr);
    // Compared exactly: with no correction the hips keep the pose's own position.
    EXPECT_EQ(off.state.globalPosition[bone::Hips], glm::vec3(0.5f, 0.0f, 0.9f));
    EXPECT_EQ(off.state.rootPosition, glm::vec3(0.0f)); // the intake's, untouched here

    // Captures log output from here on, so the warning counted below comes from the infinite
    // configuration alone.
    test::LogCapture log;
    LowerBodyRun infinite;
    infinite.config.hipsHeight = 0.7f;
    // A non-finite dimension turns the correction off at load and logs exactly one warning.
    infinite.config.legLength = INFINITY;
    infinite.load();
    EXPECT_FALSE(infinite.lowerBody.correctionOn());
    EXPECT_EQ(log.count(spdlog::level::warn), 1u);
}

// ---------------------------------------------------------------------------------------
// Modes 2, 3 and 4

TEST(LowerBodyModeTest, ModeTwoMakesTheKneesRelativeToTheAnkles) {
    // Mode 0 is the control: the same inputs must come through unchanged.
    for (int mode : {0, 2}) {
        LowerBodyRun run;
        run.config.lowerBodyMode = mode;
        run.load();
        // The raw values are cleared and set by hand, and only adjustAfterMapping is called, so no
        // firstStep or correction takes part.
        run.state.rawJointValues.clear();
        run.state.rawJointValues[raw::JointRightKnee] = 3.0f;
        run.state.rawJointValues[raw::JointRightAnkle_Pitch] = -1.0f;
        run.state.rawJointValues[raw::JointLeftKnee] = -0.3f;
        run.state.rawJointValues[raw::JointLeftAnkle_Pitch] = 0.4f;
        // In mode 2 each knee becomes the knee less its ankle pitch: -0.3 - 0.4 = -0.7 on the
        // left.
        run.lowerBody.adjustAfterMapping(run.state, run.config);
        // 3 - (-1) = 4 lies above pi and is wrapped once, as every raw joint write is.
        EXPECT_FLOAT_EQ(run.rawJoint(raw::JointRightKnee), mode == 2 ? 4.0f - 6.2831855f : 3.0f);
        // The ankles themselves are left as they were.
        EXPECT_FLOAT_EQ(run.rawJoint(raw::JointLeftKnee), mode == 2 ? -0.7f : -0.3f);
        EXPECT_FLOAT_EQ(run.rawJoint(raw::JointRightAnkle_Pitch), -1.0f);
    }
}

// The slide state is measured against the hips height recorded at the first step.
TEST(LowerBodyModeTest, ModeThreeSlidesWithTheHipsHeightWithinItsRange) {
    LowerBodyRun run;
    run.config.lowerBodyMode = 3;
    run.load();
    const float initialM = kStandardHipsHeightM;
    run.step(standing(initialM));
    // Compared exactly, because the first hips height is stored as it is.
    EXPECT_EQ(run.lowerBody.initialHipsHeightM(), initialM);
    EXPECT_EQ(run.lowerBody.slideSpeed(), 0.0f);
    // The slide starts at rest at 1.55, and a second step at the same hips height leaves it there.
    EXPECT_EQ(run.lowerBody.slideHeight(), 1.55f);
    run.step(standing(initialM));
    EXPECT_EQ(run.lowerBody.slideHeight(), 1.55f);

    // Raised to 1.1 times the initial height: up at slideSpeed per second, to slideHeightMax.
    const float expectedRising[] = {1.65f, 1.7f, 1.7f};
    for (float expected : expectedRising) {
        run.step(standing(1.1f * initialM));
        EXPECT_EQ(run.lowerBody.slideSpeed(), 1.0f);
        EXPECT_NEAR(run.lowerBody.slideHeight(), expected, 1e-6f);
    }
    // Between the thresholds it holds; at or below slideThresholdMin it sinks to the bottom.
    run.step(standing(0.9f * initialM));
    EXPECT_EQ(run.lowerBody.slideSpeed(), 0.0f);
    EXPECT_NEAR(run.lowerBody.slideHeight(), 1.7f, 1e-6f);
    // At 0.8 of the initial height with a 1 s step the speed is -1, so 1.7 - 1 = 0.7.
    run.step(standing(0.8f * initialM), 1.0f);
    EXPECT_EQ(run.lowerBody.slideSpeed(), -1.0f);
    EXPECT_NEAR(run.lowerBody.slideHeight(), 0.7f, 1e-6f);
    // A further 1 s step would reach 0.7 - 1 = -0.3, which is clamped to the bottom of 0.3.
    run.step(standing(0.5f * initialM), 1.0f);
    EXPECT_NEAR(run.lowerBody.slideHeight(), 0.3f, 1e-6f);
}

TEST(LowerBodyModeTest, ModeThreeRootStandsOnTheFloorBetweenTheFeetTurnedToTheirHeading) {
    LowerBodyRun run;
    run.config.lowerBodyMode = 3;
    run.load();
    // Yawed 30 degrees and placed off the origin, so position and heading are both tested away
    // from their trivial values.
    const PoseBuilder pose = standing(0.9f, 30.0f, 1.5f, -0.5f);
    run.step(pose);
    const auto w = pose.globalPositions();
    // The root stands on the floor at the feet midpoint, with Z equal to 0.
    EXPECT_TRUE(near(run.state.rootPosition,
                     {(w[bone::LeftFoot].x + w[bone::RightFoot].x) / 2,
                      (w[bone::LeftFoot].y + w[bone::RightFoot].y) / 2, 0.0f}));
    // The root is turned a quarter turn less than the feet's heading: 30 - 90 = -60 degrees about
    // Z.
    EXPECT_TRUE(sameRotation(run.state.rootRotation, axisAngleDeg(kAxisZ, 30.0f - 90.0f)));
}

TEST(LowerBodyModeTest, ModeFourSquatAnglesFollowTheHipsHeight) {
    struct Case {
        // Hips heights at or above 0.9 of the initial height give no squat; at or below 0.25 they
        // give the full pi/2.
        float hipsFraction;  // of the initial hips height
        float expectedAnkleRad;
    };
    // Defaults: the squat range runs from hipMin 0.25 to hipMax 0.9 of the initial height.
    const Case cases[] = {
        {1.0f, 0.0f},       {0.9f, 0.0f},          {0.575f, kHalfPi / 2},
        {0.25f, kHalfPi},   {0.1f, kHalfPi},
    };
    for (const Case& c : cases) {
        LowerBodyRun run;
        run.config.lowerBodyMode = 4;
        run.load();
        // A non-trivial root is put in first, to show that mode 4 resets it to the origin and
        // identity.
        run.state.rootPosition = glm::vec3(1.0f, 2.0f, 3.0f);
        run.state.rootRotation = axisAngleDeg(kAxisX, 40.0f);
        // The first step at the standard height records the initial hips height the fractions
        // refer to.
        run.step(standing());
        // A spine leaning 20 degrees forward: the pitch is the lean less the ankle angle.
        PoseBuilder pose = standing(c.hipsFraction * kStandardHipsHeightM);
        // A 20-degree forward lean of Spine1 feeds the spine pitch written below.
        pose.set(bone::Spine1, kAxisY, 20.0f);
        run.step(pose);
        EXPECT_NEAR(run.rawJoint(raw::JointLeftAnkle_Pitch), c.expectedAnkleRad, 1e-6f) << c.hipsFraction;
        EXPECT_NEAR(run.rawJoint(raw::JointRightAnkle_Pitch), c.expectedAnkleRad, 1e-6f);
        // Each knee gets twice its ankle angle, e.g. pi/2 for the 0.575 case.
        EXPECT_NEAR(run.rawJoint(raw::JointLeftKnee), 2 * c.expectedAnkleRad, 1e-6f);
        EXPECT_NEAR(run.rawJoint(raw::JointRightKnee), 2 * c.expectedAnkleRad, 1e-6f);
        // The spine pitch is the lean less the ankle angle: 0.349 - 0.785 ≈ -0.436 rad in the
        // 0.575 case.
        EXPECT_NEAR(run.rawJoint(raw::JointSpine_Pitch), 20.0f * kDegToRad - c.expectedAnkleRad, 1e-5f);
        EXPECT_EQ(run.state.rootPosition, glm::vec3(0.0f));
        EXPECT_EQ(run.state.rootRotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    }
}

// ---------------------------------------------------------------------------------------
// Mode 1: the leg model

TEST(LegModelTest, BuildsTheColumnAtRest) {
    // A default-built model holds the rest column, with no config or step needed.
    const LegModel model;
    EXPECT_TRUE(near(model.ankle().worldPosition(), {0.134f, 0.0f, 0.13f}, 1e-7f));
    EXPECT_TRUE(near(model.knee().worldPosition(), {-0.28305584f, 0.0f, 0.29900977f}, 1e-7f));
    EXPECT_TRUE(near(model.hip().worldPosition(), {0.10694414f, 0.0f, 0.29900977f}, 1e-7f));
    EXPECT_TRUE(near(model.kneePole().worldPosition(), {-0.78305584f, 0.0f, 0.29900977f}, 1e-7f));
    EXPECT_TRUE(near(model.hipTarget().worldPosition(), model.hip().worldPosition(), 1e-7f));
    // The two segment lengths, 0.45 m and 0.39 m, are what the solved poses in the next test must
    // keep.
    EXPECT_NEAR(glm::distance(model.ankle().worldPosition(), model.knee().worldPosition()), 0.45f, 1e-6f);
    EXPECT_NEAR(glm::distance(model.knee().worldPosition(), model.hip().worldPosition()), 0.39f, 1e-6f);
    // At rest the hip target sits on the hip, so its stored initial X equals the hip's X.
    EXPECT_EQ(model.initialHipTargetXM(), 0.10694414f);
}

TEST(LegModelTest, SquatRatioAndHipTargetAtTheEndsOfTheSquatRange) {
    const float x0 = 0.10694414f;
    struct Case {
        float hipsFraction;
        float expectedRatio;
    };
    // Defaults: hipMax 0.9, hipMin 0.25, hipShift 0.2.
    for (const Case c : {Case{1.0f, 0.98f}, Case{0.9f, 0.98f}, Case{0.25f, 0.0f}, Case{0.1f, 0.0f},
                         Case{0.575f, 0.5f}}) {
        LowerBodyRun run;
        run.config.lowerBodyMode = 1;
        run.load();
        // The first step fixes the squat range from the standard hips height: top 0.9 * 0.95 =
        // 0.855 m, bottom 0.25 * 0.95 = 0.2375 m.
        run.step(standing());
        EXPECT_NEAR(run.legModel().squatTopM(), 0.9f * kStandardHipsHeightM, 1e-6f);
        EXPECT_NEAR(run.legModel().squatBottomM(), 0.25f * kStandardHipsHeightM, 1e-6f);
        run.step(standing(c.hipsFraction * kStandardHipsHeightM));
        const LegModel& model = run.legModel();
        EXPECT_NEAR(model.squatRatio(), c.expectedRatio, 1e-6f) << c.hipsFraction;
        // The hip target slides back along X as the ratio grows: ratio 0.5 gives x0 - 0.25 * 0.2 /
        // 0.65 ≈ x0 - 0.0769.
        const float expectedX = x0 - (c.expectedRatio - 0.25f) * 0.2f / (0.9f - 0.25f);
        EXPECT_NEAR(model.hipTargetXM(), expectedX, 1e-6f);
        // The target height is ratio * 0.84 but never below the rest hip height; ratio 0.5 gives
        // 0.42, while ratio 0 stays at 0.299.
        EXPECT_TRUE(near(model.hipTarget().localPosition(),
                         {expectedX, 0.0f, std::max(c.expectedRatio * 0.84f, 0.29900977f)}, 1e-6f));
        // The knee pole height uses ratio * 0.45 with the same floor, so 0.98 gives 0.441 while
        // 0.5 stays at 0.299.
        EXPECT_NEAR(model.kneePole().localPosition().z,
                    std::max(c.expectedRatio * 0.45f, 0.29900977f), 1e-6f);
        // Checked a second way: the solved hip reaches its target, the bones keep their lengths.
        EXPECT_TRUE(near(model.hip().worldPosition(), model.hipTarget().worldPosition(), 1e-4f));
        EXPECT_NEAR(glm::distance(model.ankle().worldPosition(), model.knee().worldPosition()), 0.45f, 1e-5f);
        EXPECT_NEAR(glm::distance(model.knee().worldPosition(), model.hip().worldPosition()), 0.39f, 1e-5f);
    }
}

TEST(LegModelTest, WaistBendHasADeadZoneOnBothSidesAndALimit) {
    struct Case {
        float spineLeanDeg;
        float expectedBendDeg;
    };
    // Defaults: dead zone 20 degrees, scale 0.3, largest bend 10 degrees.
    const Case cases[] = {{0.0f, 0.0f},   {15.0f, 0.0f},  {-15.0f, 0.0f}, {20.0f, 0.0f},
                          {-20.0f, 0.0f}, {30.0f, 3.0f},  {-30.0f, -3.0f}, {50.0f, 9.0f},
                          {80.0f, 10.0f}, {-80.0f, -10.0f}};
    for (const Case& c : cases) {
        LowerBodyRun run;
        run.config.lowerBodyMode = 1;
        run.load();
        PoseBuilder pose = standing();
        pose.set(bone::Spine, kAxisY, c.spineLeanDeg);
        // The same pose is stepped twice, so the values checked are those of a step after the
        // first.
        run.step(pose);
        run.step(pose);
        const LegModel& model = run.legModel();
        EXPECT_NEAR(model.waistBendRad(), c.expectedBendDeg * kDegToRad, 2e-6f) << c.spineLeanDeg;
        // The hip leans by the bend about its own Y axis, which the in-plane column keeps on Y;
        // the column's pitch raw joints add up to that lean.
        EXPECT_TRUE(sameRotation(model.hip().worldRotation(), axisAngleDeg(kAxisY, c.expectedBendDeg)))
            << c.spineLeanDeg;
        // The right leg's ankle, knee and hip pitches should add up to the bend, modulo a full
        // turn, since each raw write may be wrapped.
        const float pitchSumRad = run.rawJoint(raw::JointRightAnkle_Pitch) +
                                  run.rawJoint(raw::JointRightKnee) +
                                  run.rawJoint(raw::JointRightHip_Pitch);
        EXPECT_NEAR(std::remainder(pitchSumRad - c.expectedBendDeg * kDegToRad, 2 * kPi), 0.0f, 1e-4f)
            << c.spineLeanDeg;
        // The column stays in its plane, so the hip yaw stays at 0.
        EXPECT_NEAR(run.rawJoint(raw::JointRightHip_Yaw), 0.0f, 1e-5f);
    }
}

TEST(LegModelTest, BaseFollowsTheFeetAtMoveSpeedAndTurnsAtRotateSpeed) {
    LowerBodyRun run;
    run.config.lowerBodyMode = 1;
    // At 0.1 s steps these speeds give 0.1 m and 0.15 rad of movement per step.
    run.config.moveSpeed = 1.0f;
    run.config.rotateSpeed = 1.5f;
    run.load();
    // On the first step the base is placed straight at the feet midpoint (0.2, 0, 0) and at
    // heading 0, with no speed limit.
    run.step(standing(0.95f, 0.0f, 0.2f, 0.0f));
    EXPECT_TRUE(near(run.legModel().base().worldPosition(), {0.2f, 0.0f, 0.0f}));
    EXPECT_EQ(run.legModel().baseHeadingRad(), 0.0f);

    // The performer turns to face +Y and steps 0.3 m: the base heading goes to -pi/2 (the root
    // faces +Y) by 0.15 rad per 0.1 s, and the base moves 0.1 m per 0.1 s.
    const PoseBuilder turned = standing(0.95f, 90.0f, 0.5f, 0.0f);
    // A target of -pi/2 is approached at 0.15 rad per step, while X goes from 0.2 towards 0.5 at
    // 0.1 m per step.
    const float expectedHeadings[] = {-0.15f, -0.3f, -0.45f};
    const float expectedX[] = {0.3f, 0.4f, 0.5f};
    for (int k = 0; k < 3; ++k) {
        run.step(turned);
        EXPECT_NEAR(run.legModel().baseHeadingRad(), expectedHeadings[k], 1e-6f);
        EXPECT_TRUE(near(run.state.rootPosition, {expectedX[k], 0.0f, 0.0f}));
        // The root rotation is the base heading negated, about Z.
        EXPECT_TRUE(sameRotation(run.state.rootRotation, glm::angleAxis(-expectedHeadings[k], kAxisZ)));
    }
    // pi/2 / 0.15 ≈ 10.5 steps, so the heading has arrived by the time ten more steps are done.
    for (int k = 0; k < 10; ++k)
        run.step(turned);
    EXPECT_NEAR(run.legModel().baseHeadingRad(), -kHalfPi, 1e-6f);
    EXPECT_TRUE(sameRotation(run.state.rootRotation, axisAngleDeg(kAxisZ, 90.0f)));
}

TEST(LegModelTest, BaseTurnsTheShortWayRoundAcrossTheHalfTurn) {
    LowerBodyRun run;
    run.config.lowerBodyMode = 1;
    run.load();
    run.step(standing(0.95f, 170.0f)); // base heading -170 degrees
    EXPECT_NEAR(run.legModel().baseHeadingRad(), -170.0f * kDegToRad, 1e-6f);
    run.step(standing(0.95f, -170.0f)); // target +170 degrees: 20 degrees away through pi
    // Going the short way, the heading first decreases by 0.15 to about -3.117 rad, still above
    // -pi.
    EXPECT_NEAR(run.legModel().baseHeadingRad(), -170.0f * kDegToRad - 0.15f, 1e-6f);
    run.step(standing(0.95f, -170.0f));
    // The next 0.15 rad crosses -pi and is wrapped by +2 pi: -3.267 + 6.283 ≈ 3.016 rad.
    EXPECT_NEAR(run.legModel().baseHeadingRad(), -170.0f * kDegToRad - 0.3f + 2 * kPi, 1e-5f);
    run.step(standing(0.95f, -170.0f));
    // 3.016 lies only 0.049 rad above the 2.967 rad target, less than one step, so the heading
    // lands on it.
    EXPECT_NEAR(run.legModel().baseHeadingRad(), 170.0f * kDegToRad, 1e-6f);
}

// ---------------------------------------------------------------------------------------
// Divisions without a finite result leave the values they feed unchanged

TEST(LowerBodyDivisionTest, EmptySquatRangeLeavesTheLegModelTargetsUnchanged) {
    struct Case {
        const char* what;
        float hipMax, hipMin, firstHipsHeightM;
    };
    // Either hipMax equal to hipMin, or a hips height of 0 at the first step, leaves the squat
    // range empty.
    const Case cases[] = {{"hipMax equal to hipMin", 0.5f, 0.5f, 0.95f},
                          {"hips at 0 at the first step", 0.9f, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        LowerBodyRun run;
        run.config.lowerBodyMode = 1;
        run.config.hipMax = c.hipMax;
        run.config.hipMin = c.hipMin;
        run.load();
        run.step(standing(c.firstHipsHeightM));
        // Hips heights above, inside and at the floor of the normal range must all leave the
        // ratio, the target and the raw joints at finite rest values.
        for (float hipsM : {0.95f, 0.5f, 0.0f}) {
            run.step(standing(hipsM));
            const LegModel& model = run.legModel();
            EXPECT_EQ(model.squatRatio(), 0.0f) << c.what;
            // Compared exactly, because the target X is left at its stored initial value.
            EXPECT_EQ(model.hipTargetXM(), model.initialHipTargetXM()) << c.what;
            EXPECT_TRUE(near(model.hipTarget().localPosition(), {0.10694414f, 0.0f, 0.29900977f}, 1e-7f));
            EXPECT_TRUE(finite(model.hip().worldPosition()) && finite(model.hip().worldRotation()));
            for (int r : {raw::JointRightAnkle_Pitch, raw::JointRightKnee, raw::JointRightHip_Pitch,
                          raw::JointRightHip_Yaw})
                EXPECT_TRUE(std::isfinite(run.rawJoint(r))) << c.what << " raw " << r;
        }
    }
}

TEST(LowerBodyDivisionTest, HipMaxEqualToHipMinAfterTheFirstStepKeepsOnlyTheHipTargetX) {
    // The squat range is measured at the first step, while hipMax - hipMin divides at every
    // step: a record changed after the first step keeps a valid squat ratio but gives no shift.
    LowerBodyRun run;
    run.config.lowerBodyMode = 1;
    run.load();
    run.step(standing());
    const float hipTargetXM = run.legModel().hipTargetXM();
    // Edited after the first step, so the range measured then stays valid while the shift's own
    // hipMax - hipMin becomes 0.
    run.config.hipMax = run.config.hipMin = 0.25f;
    run.step(standing(0.575f * kStandardHipsHeightM));
    // The ratio still comes from the first step's range: (0.575 - 0.25) / 0.65 = 0.5.
    EXPECT_NEAR(run.legModel().squatRatio(), 0.5f, 1e-6f);
    EXPECT_EQ(run.legModel().hipTargetXM(), hipTargetXM);
    // The height still follows the ratio: 0.5 * 0.84 = 0.42, which is above the 0.299 floor.
    EXPECT_NEAR(run.legModel().hipTarget().localPosition().z, 0.5f * 0.84f, 1e-6f);
    EXPECT_EQ(run.legModel().hipTarget().localPosition().x, hipTargetXM);
}

TEST(LowerBodyDivisionTest, ZeroInitialHipsHeightOrEmptyRangeLeavesModesThreeAndFourUnchanged) {
    {
        LowerBodyRun run;
        run.config.lowerBodyMode = 3;
        run.load();
        // A first hips height of 0 gives mode 3 nothing to divide by, so later heights must leave
        // the slide at rest.
        run.step(standing(0.0f));
        for (float hipsM : {0.0f, 0.95f, 2.0f}) {
            run.step(standing(hipsM));
            EXPECT_EQ(run.lowerBody.slideSpeed(), 0.0f);
            EXPECT_EQ(run.lowerBody.slideHeight(), 1.55f);
        }
    }
    struct Case {
        const char* what;
        float hipMax, hipMin, firstHipsHeightM;
    };
    const Case cases[] = {{"hipMax equal to hipMin", 0.5f, 0.5f, 0.95f},
                          {"hips at 0 at the first step", 0.9f, 0.25f, 0.0f}};
    for (const Case& c : cases) {
        LowerBodyRun run;
        run.config.lowerBodyMode = 4;
        run.config.hipMax = c.hipMax;
        run.config.hipMin = c.hipMin;
        run.load();
        run.step(standing(c.firstHipsHeightM));
        for (float hipsM : {0.95f, 0.3f, 0.0f}) {
            const int joints[] = {raw::JointLeftAnkle_Pitch, raw::JointLeftKnee, raw::JointRightAnkle_Pitch,
                                  raw::JointRightKnee, raw::JointSpine_Pitch};
            // Mode 4 must leave these values as they were, so each step begins from a known 0.25.
            for (int r : joints)
                run.state.rawJointValues[r] = 0.25f; // as the extraction left them
            run.step(standing(hipsM));
            for (int r : joints)
                EXPECT_EQ(run.rawJoint(r), 0.25f) << c.what << " raw " << r;
            // The root is still reset to the origin, since that does not depend on the squat
            // range.
            EXPECT_EQ(run.state.rootPosition, glm::vec3(0.0f));
        }
    }
}

// ---------------------------------------------------------------------------------------
// Through the Robot: the root pose table and the property test

std::string configText(float hipsHeight, int mode, const std::string& extra = "") {
    // Correction dimensions that give scale 1 and no stance shift for the standard skeleton,
    // so modes 1, 3 and 4 see the feet where the pose puts them.
    std::string text = "{\"lowerBodyMode\": " + std::to_string(mode);
    // A zero hipsHeight leaves the correction keys out, so the correction stays off; 0.3 gives
    // (0.3 + 0.35 + 0.22) / 0.87 = 1, and hipsWith 0.18 matches the rest spacing.
    if (hipsHeight != 0.0f)
        text += ", \"hipsHeight\": " + std::to_string(hipsHeight) +
                ", \"legLength\": 0.35, \"ankleHeight\": 0.22, \"hipsWith\": 0.18";
    // extra must begin with a comma, as the callers' strings do, to keep the text valid JSON.
    return text + extra + "}";
}

void feed(Robot& robot, const PoseBuilder& pose) {
    // The builder's samples are packed into the frame record the Robot's intake takes.
    const AvatarFrameRecord frame = test::avatarFrameFromSamples(pose.samples());
    // Three copies push out whatever was queued, so the step takes this pose.
    for (int copy = 0; copy < Robot::kIntakeQueueDepth; ++copy)
        robot.queueAvatarFrame(frame);
}

TEST(LowerBodyRobotTest, RootPoseByConfiguration) {
    const float yawDeg = 30.0f;
    const PoseBuilder pose = standing(0.9f, yawDeg, 0.3f, -0.2f);
    const auto w = pose.globalPositions();
    const glm::vec3 feetMidpoint((w[bone::LeftFoot].x + w[bone::RightFoot].x) / 2,
                                 (w[bone::LeftFoot].y + w[bone::RightFoot].y) / 2, 0.0f);
    const glm::vec3 intakePosition(9.0f, 8.0f, 7.0f);
    const glm::quat intakeRotation = axisAngleDeg(kAxisX, 33.0f);
    const glm::quat hipsRotation = pose.globalRotations()[bone::Hips];

    struct Case {
        float hipsHeight;
        int mode;
        bool followsIntake;
        glm::vec3 position;
        glm::quat rotation;
    };
    const Case cases[] = {
        // Following the intake, the root takes the hips' global pose of the queued frame.
        {0.0f, 0, true, w[bone::Hips], hipsRotation},
        {0.0f, 2, false, intakePosition, intakeRotation},
        {0.3f, 0, false, w[bone::Hips], hipsRotation},
        {0.3f, 2, false, w[bone::Hips], hipsRotation},
        {0.0f, 1, false, feetMidpoint, axisAngleDeg(kAxisZ, yawDeg)},
        {0.3f, 1, false, feetMidpoint, axisAngleDeg(kAxisZ, yawDeg)},
        {0.0f, 3, false, feetMidpoint, axisAngleDeg(kAxisZ, yawDeg - 90.0f)},
        {0.3f, 3, false, feetMidpoint, axisAngleDeg(kAxisZ, yawDeg - 90.0f)},
        {0.0f, 4, false, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)},
        {0.3f, 4, false, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        Robot robot;
        ASSERT_TRUE(robot.loadConfig(configText(c.hipsHeight, c.mode).c_str()));
        EXPECT_EQ(robot.rootFollowsIntake(), c.followsIntake);
        for (int stepIndex = 0; stepIndex < 2; ++stepIndex) {
            // The intake pose is set again before every step, so a mode that keeps it would show
            // it on both steps.
            robot.setRootPose(intakePosition, intakeRotation);
            feed(robot, pose);
            // Two steps are run, so both the first step and a later one are checked.
            robot.step(0.1f);
            const std::string what = "hipsHeight " + std::to_string(c.hipsHeight) + " mode " +
                                     std::to_string(c.mode) + " step " + std::to_string(stepIndex);
            EXPECT_TRUE(near(robot.state().rootPosition, c.position, 1e-5f)) << what;
            EXPECT_TRUE(sameRotation(robot.state().rootRotation, c.rotation)) << what;
        }
    }
}

// With the correction on, the hips the modes compare are the corrected (scaled) ones, so the
// initial hips height must be measured on them too: a performer standing still on a robot
// smaller or larger than the reference legs neither slides (mode 3) nor squats (mode 4).
TEST(LowerBodyRobotTest, StandingStillWithTheCorrectionOnNeitherSlidesNorSquats) {
    struct Case {
        const char* what;
        // Scales of 0.5 / 0.87 ≈ 0.575 and 1.3 / 0.87 ≈ 1.494 move the corrected hips well away
        // from the standing height.
        const char* dimensions;  // correction scale (hipsHeight + legLength + ankleHeight) / 0.87
    };
    const Case robots[] = {
        {"small robot, scale 0.57", ", \"hipsHeight\": 0.2, \"legLength\": 0.25, \"ankleHeight\": 0.05"},
        {"large robot, scale 1.49", ", \"hipsHeight\": 0.6, \"legLength\": 0.5, \"ankleHeight\": 0.2"},
    };
    for (const Case& c : robots) {
        for (int mode : {3, 4}) {
            Robot robot;
            const std::string text = "{\"lowerBodyMode\": " + std::to_string(mode) + c.dimensions + "}";
            ASSERT_TRUE(robot.loadConfig(text.c_str()));
            ASSERT_TRUE(robot.lowerBody().correctionOn());
            // Thirty steps of an unchanged pose give mode 3's slide and mode 4's squat time to
            // drift if the heights were measured inconsistently.
            for (int stepIndex = 0; stepIndex < 30; ++stepIndex) {
                feed(robot, standing());
                robot.step(0.1f);
            }
            const std::string what = std::string(c.what) + " mode " + std::to_string(mode);
            // Set to values unlike the expected ones, so the getters must overwrite them for the
            // checks to pass.
            float slideSpeed = 1.0f, slideHeight = 0.0f;
            robot.slideSpeed(slideSpeed);
            robot.slideHeight(slideHeight);
            if (mode == 3) {
                EXPECT_EQ(slideSpeed, 0.0f) << what;
                // Still at the rest height of 1.55 after thirty steps.
                EXPECT_EQ(slideHeight, 1.55f) << what;
            } else {
                for (int r : {raw::JointLeftAnkle_Pitch, raw::JointRightAnkle_Pitch, raw::JointLeftKnee,
                              raw::JointRightKnee})
                    EXPECT_NEAR(robot.rawJointValue(r), 0.0f, 1e-6f) << what << " raw " << r;
            }
        }
    }
}

// Random but valid pose sequences, with a few degenerate poses mixed in (feet straight up,
// hips on the floor, a repeated pose), never give NaN or infinity in a raw joint, a robot
// joint position or speed, the root pose or the slide values, in any mode, with the
// correction on or off.
TEST(LowerBodyRobotTest, RandomPoseSequencesStayFiniteInEveryMode) {
    // Maps every raw joint to a retarget joint named "j" plus its index, so every raw value
    // reaches a robot joint position.
    std::string mappings = ", \"retargetJoints\": [";
    for (int r = 0; r < kRawJointCount; ++r)
        mappings += std::string(r ? "," : "") + "{\"rawJoint\": " + std::to_string(r) +
                    ", \"retargetJoint\": \"j" + std::to_string(r) + "\"}";
    mappings += "]";

    testing::RandomPose random(2024);
    // Every mode is run with the correction off and on, and with smoothing off and on.
    for (int mode = 0; mode <= 4; ++mode) {
        for (float hipsHeight : {0.0f, 0.3f}) {
            for (bool smooth : {false, true}) {
                Robot robot;
                const std::string extra = mappings + ", \"dataSmooth\": " + (smooth ? "true" : "false");
                ASSERT_TRUE(robot.loadConfig(configText(hipsHeight, mode, extra).c_str()));
                for (int stepIndex = 0; stepIndex < 25; ++stepIndex) {
                    // Hips heights from 0 to 1.2 m include poses with the hips at or near the
                    // floor.
                    PoseBuilder pose = standing(random.uniform(0.0f, 1.2f), random.uniform(-180.0f, 180.0f),
                                                random.uniform(-3.0f, 3.0f), random.uniform(-3.0f, 3.0f));
                    // Every bone after index 0 gets a random local rotation.
                    for (int b = 1; b < kAvatarBoneCount; ++b)
                        pose.setLocal(b, random.rotation());
                    // Every fifth step, starting with step 1, points one foot straight up and the
                    // other straight down, so the feet give no heading.
                    if (stepIndex % 5 == 1)
                        pose.set(bone::LeftFoot, kAxisY, -90.0f).set(bone::RightFoot, kAxisY, 90.0f)
                            .set(bone::LeftLeg, kAxisX, 0.0f).set(bone::RightLeg, kAxisX, 0.0f)
                            .set(bone::LeftUpLeg, kAxisX, 0.0f).set(bone::RightUpLeg, kAxisX, 0.0f)
                            .set(bone::Hips, kAxisX, 0.0f);
                    // Hips on the floor at the first step and at steps 3, 10, 17 and 24.
                    if (stepIndex == 0 || stepIndex % 7 == 3)
                        pose.offset(bone::Hips, {0.0f, 0.0f, 0.0f});
                    feed(robot, pose);
                    // At steps 4, 10, 16 and 22 the time step is almost zero, to reach divisions
                    // by the time step.
                    robot.step(stepIndex % 6 == 4 ? 1e-9f : 1.0f / 90.0f);
                    const std::string what = "mode " + std::to_string(mode) + " hipsHeight " +
                                             std::to_string(hipsHeight) + " step " + std::to_string(stepIndex);

                    const RobotState& state = robot.state();
                    for (int r = 0; r < kRawJointCount; ++r)
                        ASSERT_TRUE(std::isfinite(robot.rawJointValue(r))) << what << " raw " << r;
                    // Every raw joint is mapped, so there must be exactly one position for each.
                    ASSERT_EQ(test::rawPositionOf(state).size(), size_t(kRawJointCount)) << what;
                    for (const auto& [name, value] : test::rawPositionOf(state))
                        ASSERT_TRUE(std::isfinite(value)) << what << " " << name;
                    for (const auto& [name, value] : robot.activeJointPositions())
                        ASSERT_TRUE(std::isfinite(value)) << what << " " << name;
                    ASSERT_TRUE(finite(state.rootPosition) && finite(state.rootRotation)) << what;
                    for (int b = 0; b < kAvatarBoneCount; ++b)
                        ASSERT_TRUE(finite(state.localPosition[b]) && finite(state.localRotation[b]) &&
                                    finite(state.globalPosition[b]) && finite(state.globalRotation[b]))
                            << what << " bone " << b;
                    float slideSpeed = 0.0f, slideHeight = 0.0f;
                    robot.slideSpeed(slideSpeed);
                    robot.slideHeight(slideHeight);
                    ASSERT_TRUE(std::isfinite(slideSpeed) && std::isfinite(slideHeight)) << what;
                }
            }
        }
    }
}


// A live edit re-maps the last frame without a new sample. The lower-body stages carry state
// from step to step (the slide of mode 3, the base of mode 1) and mode 2 rewrites the knees
// after the mapping; none of it may advance or be applied twice: re-mapped with the same
// mappings the frame is the same, to the bit, and an edited offset moves its joint alone.
TEST(LowerBodyRobotTest, RemappingTheLastFrameAdvancesNoLowerBodyStage) {
    // Speed limiting is off so that an offset edit is expected to appear in full on the remapped
    // frame.
    std::string mappings = ", \"useSpeedLimit\": false, \"retargetJoints\": [";
    for (int r = 0; r < kRawJointCount; ++r)
        mappings += std::string(r ? "," : "") + "{\"rawJoint\": " + std::to_string(r) +
                    ", \"retargetJoint\": \"j" + std::to_string(r) + "\"}";
    mappings += "]";

    testing::RandomPose random(19);
    for (int mode = 0; mode <= 4; ++mode) {
        for (float hipsHeight : {0.0f, 0.3f}) {
            const std::string what = "mode " + std::to_string(mode) + " hipsHeight " + std::to_string(hipsHeight);
            Robot robot;
            ASSERT_TRUE(robot.loadConfig(configText(hipsHeight, mode, mappings).c_str())) << what;
            // Falling hips heights move the slide, the leg model base and the squat before the
            // snapshot.
            for (float hipsM : {0.95f, 0.9f, 0.5f, 0.45f}) {
                PoseBuilder pose = standing(hipsM, random.uniform(-40.0f, 40.0f));
                for (int b = 1; b < kAvatarBoneCount; ++b)
                    pose.setLocal(b, random.rotation());
                feed(robot, pose);
                ASSERT_TRUE(robot.step(1.0f / 90.0f)) << what;
            }
            const RobotState& state = robot.state();
            const auto positions = test::rawPositionOf(state);
            // Snapshot of everything a lower-body stage could change, taken before the remap.
            const RawJointValues rawJoints = state.rawJointValues;
            const glm::vec3 rootPosition = state.rootPosition;
            const glm::quat rootRotation = state.rootRotation;
            float slideSpeed = 0.0f, slideHeight = 0.0f;
            robot.slideSpeed(slideSpeed);
            robot.slideHeight(slideHeight);

            // A remap with unchanged mappings must reproduce the snapshot exactly, with no stage
            // stepping again.
            ASSERT_TRUE(robot.remapLastFrame()) << what;
            EXPECT_EQ(test::rawPositionOf(state), positions) << what;
            EXPECT_TRUE(state.rawJointValues == rawJoints) << what;
            EXPECT_EQ(state.rootPosition, rootPosition) << what;
            EXPECT_EQ(state.rootRotation, rootRotation) << what;
            float slideSpeedAfter = 1.0f, slideHeightAfter = 0.0f;
            robot.slideSpeed(slideSpeedAfter);
            robot.slideHeight(slideHeightAfter);
            EXPECT_EQ(slideSpeedAfter, slideSpeed) << what;
            EXPECT_EQ(slideHeightAfter, slideHeight) << what;

            // A knee, which mode 2 rewrites after mapping, and a shoulder, which no lower-body
            // stage touches.
            for (int edited : {int(raw::JointLeftKnee), int(raw::JointRightShoulder_Pitch)}) {
                // The offset is given in degrees; the expected value below adds 10 * kDegToRad.
                robot.config().retargetJoints[std::size_t(edited)].offset = 10.0f;
                ASSERT_TRUE(robot.remapLastFrame()) << what;
                const std::string name = "j" + std::to_string(edited);
                for (const auto& [joint, valueRad] : test::rawPositionOf(state)) {
                    // Only the edited joint moves; the sum is clamped to the range the test takes
                    // as the joint limit.
                    const float expectedRad = std::clamp(positions.at(joint) + (joint == name ? 10.0f * kDegToRad : 0.0f),
                                                         -3.1241393f, 3.1241393f);
                    EXPECT_NEAR(valueRad, expectedRad, 1e-5f) << what << " " << joint;
                }
                // Set back to 0, so the next edit is compared against the unedited snapshot.
                robot.config().retargetJoints[std::size_t(edited)].offset = 0.0f;
            }
        }
    }
}

} // namespace
} // namespace oru
