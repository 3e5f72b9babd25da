#include "tests/retarget/AvatarFrameFromSamples.h"
#include "retarget/RawJointExtraction.h"

#include "retarget/PoseBuilder.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"

#include <gtest/gtest.h>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace oru {
namespace {

using test::axisAngleDeg;
using test::kAxisX;
using test::kAxisY;
using test::kAxisZ;
using test::PoseBuilder;

constexpr float kPi = 3.14159265f;
constexpr float kHalfPi = 1.57079633f;
constexpr float kRadPerDeg = 0.017453292f;
// Float rounding of a few chained products and an atan2; far below anything a joint could show.
constexpr float kTolerance = 2e-6f;

glm::vec3 axisOfCode(int code) {
    return code == 0 ? kAxisX : code == 1 ? kAxisY : kAxisZ;
}

// R(axis, angle) with glm, independently of the solver's rotation math.
glm::quat turnRad(int axisCode, float angleRad) {
    return glm::angleAxis(angleRad, axisOfCode(axisCode));
}

// q and -q are one rotation.
::testing::AssertionResult sameRotation(const glm::quat& a, const glm::quat& b, float tolerance) {
    const float plus = std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.z - b.z),
                                 std::abs(a.w - b.w)});
    const float minus = std::max({std::abs(a.x + b.x), std::abs(a.y + b.y), std::abs(a.z + b.z),
                                  std::abs(a.w + b.w)});
    if (std::min(plus, minus) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "(" << a.x << ", " << a.y << ", " << a.z << ", " << a.w << ") vs (" << b.x << ", "
           << b.y << ", " << b.z << ", " << b.w << ")";
}

glm::quat randomRotation(std::mt19937& rng) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    glm::quat q(normal(rng), normal(rng), normal(rng), normal(rng));
    return glm::normalize(q);
}

// A rotation of at most maxDeg degrees about a random axis.
glm::quat randomTurn(std::mt19937& rng, float maxDeg) {
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::uniform_real_distribution<float> angle(-maxDeg, maxDeg);
    glm::vec3 axis(normal(rng), normal(rng), normal(rng));
    if (glm::length(axis) < 1e-3f)
        axis = kAxisZ;
    return axisAngleDeg(axis, angle(rng));
}

void loadPose(RobotState& state, const PoseBuilder& pose) {
    const auto samples = pose.samples();
    for (int b = 0; b < kAvatarBoneCount; ++b) {
        state.localRotation[b] = samples[b].localRotation;
        state.localPosition[b] = samples[b].localPosition;
        state.globalRotation[b] = samples[b].globalRotation;
        state.globalPosition[b] = samples[b].globalPosition;
    }
}

class RawJointExtractionTest : public ::testing::Test {
protected:
    // Both passes, as the step runs them when the lower body leaves the pose alone.
    void run(const PoseBuilder& pose) {
        loadPose(state, pose);
        extraction.prePass(state, config);
        extraction.mainPass(state, config);
    }
    // The main pass alone, on the pose exactly as built.
    void runMainPass(const PoseBuilder& pose) {
        loadPose(state, pose);
        extraction.mainPass(state, config);
    }
    float raw(int index) const { return readRawJoint(state, index); }
    bool written(int index) const { return state.rawJointValues.count(index) == 1; }

    RobotState state;
    RetargetConfig config;
    RawJointExtraction extraction;
};

// Expected values of the identity pose besides 0 (raw 32 and 48 depend on the thumb bones).
const std::map<int, float> kIdentityPoseNonZero = {
    {raw::JointLeftShoulder_Pitch, -kHalfPi}, {raw::JointLeftShoulder_Roll, kHalfPi},
    {raw::JointLeftShoulder_Yaw, kHalfPi},    {raw::JointRightShoulder_Pitch, kHalfPi},
    {raw::JointRightShoulder_Roll, -kHalfPi}, {raw::JointRightShoulder_Yaw, -kHalfPi},
};

void expectIdentityPoseValues(const std::function<float(int)>& rawValue) {
    for (int i = 0; i < kRawJointCount; ++i) {
        if (i == raw::JointLeftThumb1_1 || i == raw::JointRightThumb1_1)
            continue;
        const auto found = kIdentityPoseNonZero.find(i);
        const float expected = found == kIdentityPoseNonZero.end() ? 0.0f : found->second;
        EXPECT_NEAR(rawValue(i), expected, kTolerance) << kRawJointNames[i];
    }
}

TEST_F(RawJointExtractionTest, IdentityPoseGivesTheCentredValuesAndSetsTheHoldAngles) {
    run(PoseBuilder());
    EXPECT_EQ(state.rawJointValues.size(), size_t(kRawJointCount));
    expectIdentityPoseValues([this](int i) { return raw(i); });
    EXPECT_NEAR(state.leftShoulderHoldRad, -kHalfPi, kTolerance);
    EXPECT_NEAR(state.rightShoulderHoldRad, kHalfPi, kTolerance);

    // A second step runs the shoulders through the hold (roll at 90 degrees, hold set): the
    // values do not move.
    run(PoseBuilder());
    expectIdentityPoseValues([this](int i) { return raw(i); });
}

TEST(RawJointExtractionInRobot, IdentityPoseThroughTheStep) {
    Robot robot;
    robot.queueAvatarFrame(test::avatarFrameFromSamples(PoseBuilder().samples()));
    robot.step(0.01f);
    expectIdentityPoseValues([&robot](int i) { return robot.rawJointValue(i); });
}

// One bone turned about one of its local axes, and the raw joint that shows it.
struct SingleTurnCase {
    const char* name;
    int bone;
    int axisCode;
    float angleDeg;
    int rawJoint;
    float expectedDeg;
    float handMode = 0.0f;
};

TEST_F(RawJointExtractionTest, SingleBoneTurnsShowInTheirRawJoint) {
    const SingleTurnCase cases[] = {
        {"spine yaw", bone::Spine, 2, 20.0f, raw::JointSpine_Yaw, 20.0f},
        {"spine roll", bone::Spine1, 0, 10.0f, raw::JointSpine_Roll, 10.0f},
        {"spine pitch", bone::Spine2, 1, 15.0f, raw::JointSpine_Pitch, 15.0f},
        {"head yaw left (30 degree centring)", bone::Head, 2, 40.0f, raw::JointHead_Yaw, -40.0f},
        {"head yaw right (150 degree centring)", bone::Head, 2, -40.0f, raw::JointHead_Yaw, 40.0f},
        {"neck turn counts for the head", bone::Neck, 2, 40.0f, raw::JointHead_Yaw, -40.0f},
        {"head roll", bone::Head, 0, 10.0f, raw::JointHead_Roll, 10.0f},
        {"head pitch", bone::Head, 1, 10.0f, raw::JointHead_Pitch, 10.0f},
        {"left hip yaw out (90)", bone::LeftUpLeg, 2, 20.0f, raw::JointLeftHip_Yaw, 20.0f},
        {"left hip yaw in (175)", bone::LeftUpLeg, 2, -20.0f, raw::JointLeftHip_Yaw, -20.0f},
        {"left hip pitch", bone::LeftUpLeg, 1, 30.0f, raw::JointLeftHip_Pitch, 30.0f},
        {"left hip roll", bone::LeftUpLeg, 0, 15.0f, raw::JointLeftHip_Roll, 15.0f},
        {"right hip yaw (5)", bone::RightUpLeg, 2, 20.0f, raw::JointRightHip_Yaw, 20.0f},
        {"right hip yaw (90)", bone::RightUpLeg, 2, -20.0f, raw::JointRightHip_Yaw, -20.0f},
        {"right hip pitch", bone::RightUpLeg, 1, 30.0f, raw::JointRightHip_Pitch, 30.0f},
        // Far turns that only the centring angle picked for their side keeps within [0, π].
        {"left hip far yaw in (175)", bone::LeftUpLeg, 2, -150.0f, raw::JointLeftHip_Yaw,
         -150.0f},
        {"right hip far yaw (5)", bone::RightUpLeg, 2, 120.0f, raw::JointRightHip_Yaw, 120.0f},
        {"left knee", bone::LeftLeg, 1, 40.0f, raw::JointLeftKnee, -40.0f},
        {"right knee", bone::RightLeg, 1, 40.0f, raw::JointRightKnee, -40.0f},
        {"left ankle pitch", bone::LeftFoot, 1, 20.0f, raw::JointLeftAnkle_Pitch, 20.0f},
        {"left ankle roll", bone::LeftFoot, 0, 10.0f, raw::JointLeftAnkle_Roll, 10.0f},
        {"right ankle pitch", bone::RightFoot, 1, 20.0f, raw::JointRightAnkle_Pitch, 20.0f},
        {"right ankle roll", bone::RightFoot, 0, 10.0f, raw::JointRightAnkle_Roll, 10.0f},
        {"left elbow forward", bone::LeftForeArm, 2, -60.0f, raw::JointLeftElbow, -60.0f},
        {"right elbow forward", bone::RightForeArm, 2, 60.0f, raw::JointRightElbow, -60.0f},
        {"left wrist yaw (90)", bone::LeftHand, 1, 20.0f, raw::JointLeftWrist_Yaw, 20.0f},
        {"left wrist yaw (170)", bone::LeftHand, 1, -20.0f, raw::JointLeftWrist_Yaw, -20.0f},
        {"left wrist far yaw (170)", bone::LeftHand, 1, -100.0f, raw::JointLeftWrist_Yaw,
         -100.0f},
        {"left wrist roll", bone::LeftHand, 0, 15.0f, raw::JointLeftWrist_Roll, -15.0f},
        {"left wrist pitch", bone::LeftHand, 2, 10.0f, raw::JointLeftWrist_Pitch, 10.0f},
        {"right wrist yaw", bone::RightHand, 1, 20.0f, raw::JointRightWrist_Yaw, -20.0f},
        {"right wrist far yaw (170)", bone::RightHand, 1, -100.0f, raw::JointRightWrist_Yaw,
         100.0f},
        {"right wrist roll", bone::RightHand, 0, 15.0f, raw::JointRightWrist_Roll, -15.0f},
        {"right wrist pitch", bone::RightHand, 2, 10.0f, raw::JointRightWrist_Pitch, 10.0f},
        {"left index flex", bone::LeftHandIndex1, 0, 30.0f, raw::JointLeftIndex1, 30.0f},
        {"left middle 2 folds either way", bone::LeftHandMiddle2, 0, -40.0f,
         raw::JointLeftMiddle2, 40.0f},
        {"left pinky 3", bone::LeftHandPinky3, 0, 25.0f, raw::JointLeftPinky3, 25.0f},
        {"right index flex (negated)", bone::RightHandIndex1, 0, 30.0f, raw::JointRightIndex1,
         -30.0f},
        {"right ring 2", bone::RightHandRing2, 0, 40.0f, raw::JointRightRing2, 40.0f},
        {"left thumb 1_2 (three times)", bone::LeftHandThumb1, 2, 10.0f, raw::JointLeftThumb1_2,
         30.0f},
        {"left thumb 2", bone::LeftHandThumb2, 2, -30.0f, raw::JointLeftThumb2, 30.0f},
        {"left thumb 3", bone::LeftHandThumb3, 0, 20.0f, raw::JointLeftThumb3, 20.0f},
        {"right thumb 1_2 (three times)", bone::RightHandThumb1, 2, 10.0f,
         raw::JointRightThumb1_2, 30.0f},
        {"right thumb 2", bone::RightHandThumb2, 2, 30.0f, raw::JointRightThumb2, 30.0f},
        // The alternative finger mode.
        {"alt: left index 2 is the spread of 1", bone::LeftHandIndex1, 2, 20.0f,
         raw::JointLeftIndex2, -20.0f, 1.0f},
        {"alt: left thumb 1_1", bone::LeftHandThumb1, 0, 30.0f, raw::JointLeftThumb1_1, 30.0f,
         1.0f},
        {"alt: left thumb 1_1 folded by 3.14", bone::LeftHandThumb1, 0, 120.0f,
         raw::JointLeftThumb1_1, 120.0f - 3.14f / kRadPerDeg, 1.0f},
        {"alt: left thumb 1_2", bone::LeftHandThumb2, 2, 20.0f, raw::JointLeftThumb1_2, 20.0f,
         1.0f},
        {"alt: right thumb 1_2 never positive", bone::RightHandThumb1, 2, 20.0f,
         raw::JointRightThumb1_2, -20.0f, 1.0f},
        {"alt: right thumb 1_2 negative stays", bone::RightHandThumb1, 2, -20.0f,
         raw::JointRightThumb1_2, -20.0f, 1.0f},
        {"alt (NaN): right thumb 1_1", bone::RightHandThumb1, 0, 30.0f, raw::JointRightThumb1_1,
         30.0f, std::nanf("")},
    };
    for (const SingleTurnCase& c : cases) {
        SCOPED_TRACE(c.name);
        state = RobotState();
        config.handMode = c.handMode;
        run(PoseBuilder().set(c.bone, axisOfCode(c.axisCode), c.angleDeg));
        EXPECT_NEAR(raw(c.rawJoint), c.expectedDeg * kRadPerDeg, 1e-5f);
    }
}

// Reconstruction: the raw angles of a group compose back into the rotation it decomposed.
struct GroupOrderCase {
    AxisOrder order;
    int first, second, third; // raw joints holding the angles about axis1, axis2, axis3
};

TEST_F(RawJointExtractionTest, SpineAnglesComposeBackIntoTheSpineRotation) {
    const GroupOrderCase cases[] = {
        {{2, 0, 1}, raw::JointSpine_Yaw, raw::JointSpine_Roll, raw::JointSpine_Pitch},
        {{1, 0, 2}, raw::JointSpine_Pitch, raw::JointSpine_Roll, raw::JointSpine_Yaw},
        {{0, 2, 1}, raw::JointSpine_Roll, raw::JointSpine_Yaw, raw::JointSpine_Pitch},
    };
    std::mt19937 rng(7);
    for (const GroupOrderCase& c : cases) {
        config.spineOrder = c.order;
        for (int k = 0; k < 20; ++k) {
            PoseBuilder pose;
            pose.setLocal(bone::Spine, randomTurn(rng, 40.0f))
                .setLocal(bone::Spine1, randomTurn(rng, 30.0f))
                .setLocal(bone::Spine2, randomTurn(rng, 30.0f));
            runMainPass(pose);
            const glm::quat spine = pose.localRotation(bone::Spine) *
                                    pose.localRotation(bone::Spine1) *
                                    pose.localRotation(bone::Spine2);
            const glm::quat composed = turnRad(c.order.axis1, raw(c.first)) *
                                       turnRad(c.order.axis2, raw(c.second)) *
                                       turnRad(c.order.axis3, raw(c.third));
            EXPECT_TRUE(sameRotation(composed, spine, 1e-5f)) << "order " << c.order.axis1
                                                               << c.order.axis2 << c.order.axis3;
        }
    }
}

TEST_F(RawJointExtractionTest, HeadAnglesComposeBackIntoTheHeadRotationRelativeToSpine2) {
    const AxisOrder orders[] = {{2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {2, 1, 2}};
    std::mt19937 rng(11);
    for (const AxisOrder& order : orders) {
        config.headOrder = order;
        for (int k = 0; k < 20; ++k) {
            PoseBuilder pose;
            pose.setLocal(bone::Spine2, randomTurn(rng, 30.0f))
                .setLocal(bone::Neck, randomTurn(rng, 40.0f))
                .setLocal(bone::Head, randomTurn(rng, 40.0f));
            runMainPass(pose);
            const auto g = pose.globalRotations();
            const glm::quat head = glm::inverse(g[bone::Spine2]) * g[bone::Head];
            // The yaw is written as t - θ1, so the first angle enters negated.
            const glm::quat composed = turnRad(order.axis1, -raw(raw::JointHead_Yaw)) *
                                       turnRad(order.axis2, raw(raw::JointHead_Roll)) *
                                       turnRad(order.axis3, raw(raw::JointHead_Pitch));
            EXPECT_TRUE(sameRotation(composed, head, 1e-5f))
                << "order " << order.axis1 << order.axis2 << order.axis3;
        }
    }
}

TEST_F(RawJointExtractionTest, HipAnglesComposeBackIntoTheThighRotationOnBothSides) {
    struct HipCase {
        AxisOrder order;
        int first, second, third; // 0 yaw, 1 pitch, 2 roll
    };
    // (1, 0, 2) is served on both sides alike.
    const HipCase cases[] = {
        {{2, 1, 0}, 0, 1, 2}, {{2, 0, 1}, 0, 2, 1}, {{1, 2, 0}, 1, 0, 2},
        {{0, 2, 1}, 1, 0, 2}, {{1, 0, 2}, 1, 0, 2},
    };
    const int leftHip[3] = {raw::JointLeftHip_Yaw, raw::JointLeftHip_Pitch, raw::JointLeftHip_Roll};
    const int rightHip[3] = {raw::JointRightHip_Yaw, raw::JointRightHip_Pitch,
                             raw::JointRightHip_Roll};
    std::mt19937 rng(13);
    for (const HipCase& c : cases) {
        config.hipOrder = c.order;
        for (int k = 0; k < 20; ++k) {
            state = RobotState();
            PoseBuilder pose;
            pose.setLocal(bone::LeftUpLeg, randomTurn(rng, 60.0f))
                .setLocal(bone::RightUpLeg, randomTurn(rng, 60.0f));
            runMainPass(pose);
            for (const auto& [upLeg, hip] : {std::pair{bone::LeftUpLeg, leftHip},
                                             std::pair{bone::RightUpLeg, rightHip}}) {
                ASSERT_TRUE(written(hip[0]) && written(hip[1]) && written(hip[2]));
                const glm::quat composed = turnRad(c.order.axis1, raw(hip[c.first])) *
                                           turnRad(c.order.axis2, raw(hip[c.second])) *
                                           turnRad(c.order.axis3, raw(hip[c.third]));
                EXPECT_TRUE(sameRotation(composed, pose.localRotation(upLeg), 1e-5f))
                    << "order " << c.order.axis1 << c.order.axis2 << c.order.axis3
                    << (upLeg == bone::LeftUpLeg ? " left" : " right");
            }
        }
    }
}

TEST_F(RawJointExtractionTest, UnservedOrGarbledOrdersLeaveTheirGroupAlone) {
    struct Case {
        const char* name;
        std::function<void(RetargetConfig&)> configure;
        std::vector<int> untouched;
    };
    const std::vector<int> wrists = {raw::JointLeftWrist_Yaw,  raw::JointLeftWrist_Roll,
                                     raw::JointLeftWrist_Pitch, raw::JointRightWrist_Yaw,
                                     raw::JointRightWrist_Roll, raw::JointRightWrist_Pitch};
    const std::vector<int> hips = {14, 15, 16, 20, 21, 22};
    const Case cases[] = {
        {"spine (0, 1, 2)", [](RetargetConfig& c) { c.spineOrder = {0, 1, 2}; }, {26, 27, 28}},
        {"spine (2, 0, 5)", [](RetargetConfig& c) { c.spineOrder = {2, 0, 5}; }, {26, 27, 28}},
        {"head (3, 0, 1)", [](RetargetConfig& c) { c.headOrder = {3, 0, 1}; }, {29, 30, 31}},
        {"head (2, -1, 1)", [](RetargetConfig& c) { c.headOrder = {2, -1, 1}; }, {29, 30, 31}},
        {"hip (0, 1, 2)", [](RetargetConfig& c) { c.hipOrder = {0, 1, 2}; }, hips},
        {"hip (2, 1, 7)", [](RetargetConfig& c) { c.hipOrder = {2, 1, 7}; }, hips},
        {"ankle (1, 0, 3)", [](RetargetConfig& c) { c.ankelOrder = {1, 0, 3}; }, {18, 19, 24, 25}},
        {"wrist (1, 9, 2)", [](RetargetConfig& c) { c.wristOrder = {1, 9, 2}; }, wrists},
    };
    std::mt19937 rng(17);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        config = RetargetConfig();
        c.configure(config);
        state = RobotState();
        for (int i = 0; i < kRawJointCount; ++i)
            state.rawJointValues[i] = 0.125f + 0.01f * float(i);
        PoseBuilder pose;
        for (int b = 0; b < kAvatarBoneCount; ++b)
            pose.setLocal(b, randomTurn(rng, 50.0f));
        run(pose);
        int changed = 0;
        for (int i = 0; i < kRawJointCount; ++i) {
            const bool keep = std::find(c.untouched.begin(), c.untouched.end(), i) != c.untouched.end();
            if (keep)
                EXPECT_EQ(raw(i), 0.125f + 0.01f * float(i)) << kRawJointNames[i];
            else if (raw(i) != 0.125f + 0.01f * float(i))
                ++changed;
        }
        // Everything else was extracted as usual.
        EXPECT_GE(changed, kRawJointCount - int(c.untouched.size()) - 2);
    }
}

// Shoulder hold: a left and a right arm pose with the roll far from 90 degrees, and one with it
// within 5 degrees of 90 (arms sideways, twisted about their own axis and swung a little).
struct ShoulderPoses {
    PoseBuilder clearA = PoseBuilder()
                             .set(bone::LeftArm, kAxisX, -40.0f)
                             .turn(bone::LeftArm, kAxisZ, -30.0f)
                             .set(bone::RightArm, kAxisX, 40.0f)
                             .turn(bone::RightArm, kAxisZ, 30.0f);
    PoseBuilder clearB = PoseBuilder()
                             .set(bone::LeftArm, kAxisX, 50.0f)
                             .turn(bone::LeftArm, kAxisZ, 20.0f)
                             .set(bone::RightArm, kAxisX, -50.0f)
                             .turn(bone::RightArm, kAxisZ, -20.0f);
    PoseBuilder inBand = PoseBuilder()
                             .set(bone::LeftArm, kAxisY, 40.0f)
                             .turn(bone::LeftArm, kAxisZ, -3.0f)
                             .set(bone::RightArm, kAxisY, -40.0f)
                             .turn(bone::RightArm, kAxisZ, 3.0f);
};

struct ShoulderSide {
    const char* name;
    int pitch, roll, yaw;
    float RobotState::*hold;
    float rollInBand; // raw roll value at 90 degrees of roll
};

const ShoulderSide kShoulderSides[] = {
    {"left", raw::JointLeftShoulder_Pitch, raw::JointLeftShoulder_Roll,
     raw::JointLeftShoulder_Yaw, &RobotState::leftShoulderHoldRad, kHalfPi},
    {"right", raw::JointRightShoulder_Pitch, raw::JointRightShoulder_Roll,
     raw::JointRightShoulder_Yaw, &RobotState::rightShoulderHoldRad, -kHalfPi},
};

// Difference of two angles, brought into [-π, π].
float angleDifference(float a, float b) {
    return std::remainder(a - b, 2.0f * kPi);
}

TEST_F(RawJointExtractionTest, ShoulderPitchIsHeldNearNinetyDegreesOfRollAndYawTakesTheRest) {
    const ShoulderPoses poses;
    // What the in-band pose gives without a hold.
    RobotState fresh;
    loadPose(fresh, poses.inBand);
    extraction.prePass(fresh, config);
    extraction.mainPass(fresh, config);

    run(poses.clearA);
    std::map<int, float> afterA = state.rawJointValues.byIndex();
    run(poses.inBand);
    for (const ShoulderSide& side : kShoulderSides) {
        SCOPED_TRACE(side.name);
        ASSERT_LT(std::abs(raw(side.roll) - side.rollInBand), 5.0f * kRadPerDeg);
        ASSERT_GT(std::abs(afterA[side.pitch] - readRawJoint(fresh, side.pitch)), 0.1f);
        EXPECT_EQ(raw(side.pitch), afterA[side.pitch]);
        EXPECT_EQ(state.*side.hold, afterA[side.pitch]);
        const float heldSum = raw(side.pitch) + raw(side.yaw);
        const float freeSum = readRawJoint(fresh, side.pitch) + readRawJoint(fresh, side.yaw);
        EXPECT_NEAR(angleDifference(heldSum, freeSum), 0.0f, 1e-5f);
    }

    // Out of the band again, the pitch is free and becomes the new hold.
    run(poses.clearB);
    for (const ShoulderSide& side : kShoulderSides) {
        SCOPED_TRACE(side.name);
        EXPECT_GT(std::abs(raw(side.pitch) - afterA[side.pitch]), 0.1f);
        EXPECT_EQ(state.*side.hold, raw(side.pitch));
    }
}

TEST_F(RawJointExtractionTest, ShoulderAnglesFollowTheArmDirection) {
    // Arms pointing back and down (45 degrees each way): the 175 degree centring keeps the
    // pitch on the back side with the roll at 0 (the 90 degree one would fold it forward with
    // the roll at 180). Arms forward and up, up and down use the 90 degree one. The right side
    // mirrors the left (the arms are posed mirrored about the X-Z plane).
    struct Case {
        const char* name;
        glm::vec3 leftAxis, rightAxis;
        float angleDeg;
        float leftPitchDeg, leftRollDeg, rightPitchDeg, rightRollDeg;
    };
    const Case cases[] = {
        {"back and down", {-1.0f, 0.0f, 1.0f}, {1.0f, 0.0f, -1.0f}, 90.0f, -135.0f, 0.0f, 135.0f,
         0.0f},
        {"forward and up", {1.0f, 0.0f, -1.0f}, {-1.0f, 0.0f, 1.0f}, 90.0f, 45.0f, 0.0f, -45.0f,
         0.0f},
        {"up", kAxisX, -kAxisX, 90.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"down", kAxisX, -kAxisX, -90.0f, 0.0f, 180.0f, 0.0f, -180.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = RobotState();
        run(PoseBuilder()
                .set(bone::LeftArm, c.leftAxis, c.angleDeg)
                .set(bone::RightArm, c.rightAxis, c.angleDeg));
        EXPECT_NEAR(raw(raw::JointLeftShoulder_Pitch), c.leftPitchDeg * kRadPerDeg, 1e-5f);
        EXPECT_NEAR(raw(raw::JointLeftShoulder_Roll), c.leftRollDeg * kRadPerDeg, 1e-5f);
        EXPECT_NEAR(raw(raw::JointRightShoulder_Pitch), c.rightPitchDeg * kRadPerDeg, 1e-5f);
        EXPECT_NEAR(raw(raw::JointRightShoulder_Roll), c.rightRollDeg * kRadPerDeg, 1e-5f);
    }
}

TEST_F(RawJointExtractionTest, ShoulderHoldNeverActsWithAPositiveShoulderAngle) {
    // With a 10 degree mounting angle the T-pose itself has its roll at 90 degrees.
    state.shoulderAngleDeg = 10.0f;
    RobotState fresh = state;
    loadPose(fresh, PoseBuilder());
    extraction.prePass(fresh, config);
    extraction.mainPass(fresh, config);

    run(ShoulderPoses().clearA);
    run(PoseBuilder());
    for (const ShoulderSide& side : kShoulderSides) {
        SCOPED_TRACE(side.name);
        ASSERT_LT(std::abs(raw(side.roll) - side.rollInBand), 5.0f * kRadPerDeg);
        EXPECT_EQ(raw(side.pitch), readRawJoint(fresh, side.pitch));
        EXPECT_EQ(raw(side.yaw), readRawJoint(fresh, side.yaw));
        EXPECT_EQ(state.*side.hold, 0.0f);
    }
}

TEST_F(RawJointExtractionTest, StraightElbowLeavesTheWristYawToTheHandAlone) {
    struct Case {
        const char* name;
        glm::quat leftForeArm, rightForeArm;
        float leftWristYawDeg, rightWristYawDeg;
        float leftShoulderYawDeg, rightShoulderYawDeg; // after the elbow row
    };
    // Hands turned 20 degrees about the arm's axis, upper arms at rest; forearms twisted by 30
    // degrees before or after their bend, or not bent at all.
    const Case cases[] = {
        {"straight", glm::quat(1, 0, 0, 0), glm::quat(1, 0, 0, 0), 20.0f, -20.0f, 90.0f, -90.0f},
        {"straight and twisted", axisAngleDeg(kAxisY, 30.0f), axisAngleDeg(kAxisY, 30.0f), 20.0f,
         -20.0f, 90.0f, -90.0f},
        {"half a degree of bend", axisAngleDeg(kAxisZ, -0.5f) * axisAngleDeg(kAxisY, 30.0f),
         axisAngleDeg(kAxisZ, 0.5f) * axisAngleDeg(kAxisY, 30.0f), 20.0f, -20.0f, 90.0f, -90.0f},
        // Bent: a twist after the bend seeds the wrist yaw, one before it turns the shoulder yaw.
        {"bent, then twisted", axisAngleDeg(kAxisZ, -45.0f) * axisAngleDeg(kAxisY, 30.0f),
         axisAngleDeg(kAxisZ, 45.0f) * axisAngleDeg(kAxisY, 30.0f), 50.0f, -50.0f, 90.0f, -90.0f},
        {"twisted, then bent", axisAngleDeg(kAxisY, 30.0f) * axisAngleDeg(kAxisZ, -45.0f),
         axisAngleDeg(kAxisY, 30.0f) * axisAngleDeg(kAxisZ, 45.0f), 20.0f, -20.0f, 120.0f,
         -120.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        state = RobotState();
        state.rawJointValues[raw::JointLeftWrist_Yaw] = 1.0f;
        state.rawJointValues[raw::JointRightWrist_Yaw] = 1.0f;
        runMainPass(PoseBuilder()
                        .setLocal(bone::LeftForeArm, c.leftForeArm)
                        .setLocal(bone::RightForeArm, c.rightForeArm)
                        .set(bone::LeftHand, kAxisY, 20.0f)
                        .set(bone::RightHand, kAxisY, 20.0f));
        EXPECT_NEAR(raw(raw::JointLeftWrist_Yaw), c.leftWristYawDeg * kRadPerDeg, 1e-5f);
        EXPECT_NEAR(raw(raw::JointRightWrist_Yaw), c.rightWristYawDeg * kRadPerDeg, 1e-5f);
        EXPECT_NEAR(raw(raw::JointLeftShoulder_Yaw), c.leftShoulderYawDeg * kRadPerDeg, 1e-5f);
        EXPECT_NEAR(raw(raw::JointRightShoulder_Yaw), c.rightShoulderYawDeg * kRadPerDeg, 1e-5f);
    }
}

// The tip 2 cm along the last thumb bone's Y axis (-Y on the right), in the hand's frame, from
// the fixture's forward kinematics.
glm::vec3 thumbTipInHand(const PoseBuilder& pose, int hand, int thumb3, float tipY) {
    const auto g = pose.globalRotations();
    const auto w = pose.globalPositions();
    const glm::vec3 tipWorld = w[thumb3] + g[thumb3] * glm::vec3(0.0f, tipY, 0.0f);
    return glm::inverse(g[hand]) * (tipWorld - w[hand]);
}

TEST_F(RawJointExtractionTest, FirstThumbAngleIsTheTipDirectionFromMinusX) {
    struct Case {
        const char* name;
        std::function<void(PoseBuilder&)> pose;
    };
    const Case cases[] = {
        {"rest", [](PoseBuilder&) {}},
        {"thumb 1 swung", [](PoseBuilder& p) {
             p.set(bone::LeftHandThumb1, kAxisZ, 30.0f).set(bone::RightHandThumb1, kAxisZ, -30.0f);
         }},
        {"thumb curled under the palm", [](PoseBuilder& p) {
             p.set(bone::LeftHandThumb1, kAxisY, 20.0f)
                 .set(bone::LeftHandThumb2, kAxisX, -40.0f)
                 .set(bone::LeftHandThumb3, kAxisX, -30.0f)
                 .set(bone::RightHandThumb1, kAxisY, -20.0f)
                 .set(bone::RightHandThumb2, kAxisX, 40.0f)
                 .set(bone::RightHandThumb3, kAxisX, 30.0f);
         }},
        {"hand and arm turned (the angle is in the hand's frame)", [](PoseBuilder& p) {
             p.set(bone::LeftHand, kAxisX, 50.0f)
                 .set(bone::LeftArm, kAxisZ, -40.0f)
                 .set(bone::RightHand, kAxisX, -50.0f)
                 .set(bone::LeftHandThumb2, kAxisZ, 25.0f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoseBuilder pose;
        c.pose(pose);
        run(pose);
        const glm::vec3 left =
            thumbTipInHand(pose, bone::LeftHand, bone::LeftHandThumb3, 0.02f);
        const glm::vec3 right =
            thumbTipInHand(pose, bone::RightHand, bone::RightHandThumb3, -0.02f);
        EXPECT_NEAR(raw(raw::JointLeftThumb1_1), std::atan2(std::abs(left.z), -left.x), 1e-5f);
        EXPECT_NEAR(raw(raw::JointRightThumb1_1), std::atan2(std::abs(right.z), -right.x), 1e-5f);
    }
}

TEST_F(RawJointExtractionTest, ThumbTipOnTheHandsYAxisGivesZero) {
    PoseBuilder pose;
    for (int b : {bone::LeftHandThumb1, bone::LeftHandThumb2, bone::LeftHandThumb3})
        pose.offset(b, {0.0f, 0.03f, 0.0f});
    for (int b : {bone::RightHandThumb1, bone::RightHandThumb2, bone::RightHandThumb3})
        pose.offset(b, {0.0f, -0.03f, 0.0f});
    state.rawJointValues[raw::JointLeftThumb1_1] = 1.0f;
    state.rawJointValues[raw::JointRightThumb1_1] = 1.0f;
    run(pose);
    EXPECT_EQ(raw(raw::JointLeftThumb1_1), 0.0f);
    EXPECT_EQ(raw(raw::JointRightThumb1_1), 0.0f);
}

TEST_F(RawJointExtractionTest, AlternativeThumbModeFoldsTheSecondAngleAndReadsTheRightBaseAlone) {
    config.handMode = 1.0f;
    // Left: E(Thumb1·Thumb2, (0, 2, 1)) of X -30 then Z 20 is (150, 160, 180) degrees, with θ1
    // kept in [0, π]; the 160 degrees fold to 3.14 - 160 degrees. Right: Thumb2 is not read.
    run(PoseBuilder()
            .set(bone::LeftHandThumb1, kAxisX, -30.0f)
            .set(bone::LeftHandThumb2, kAxisZ, 20.0f)
            .set(bone::RightHandThumb1, kAxisZ, 20.0f)
            .set(bone::RightHandThumb2, kAxisZ, 50.0f));
    EXPECT_NEAR(raw(raw::JointLeftThumb1_2), 3.14f - (kPi - 20.0f * kRadPerDeg), 1e-5f);
    EXPECT_NEAR(raw(raw::JointRightThumb1_2), -20.0f * kRadPerDeg, 1e-5f);
}

TEST_F(RawJointExtractionTest, FingerValuesStayInTheirRanges) {
    const int phalanx2Joints[] = {37, 40, 43, 46, 53, 56, 59, 62};
    std::vector<int> standardNonNegative = {32, 34, 35, 48, 50, 51};
    for (int f = 0; f < 4; ++f)
        for (int base : {36, 52})
            standardNonNegative.insert(standardNonNegative.end(), {base + 3 * f + 1, base + 3 * f + 2});

    std::mt19937 rng(19);
    for (float handMode : {0.0f, 2.0f}) {
        config.handMode = handMode;
        for (int k = 0; k < 200; ++k) {
            PoseBuilder pose;
            for (int b = bone::RightHandThumb1; b <= bone::RightHandPinky3; ++b)
                pose.setLocal(b, randomRotation(rng));
            for (int b = bone::LeftHandThumb1; b <= bone::LeftHandPinky3; ++b)
                pose.setLocal(b, randomRotation(rng));
            run(pose);
            if (handMode == 0.0f) {
                for (int i : standardNonNegative) {
                    EXPECT_GE(raw(i), 0.0f) << kRawJointNames[i];
                    EXPECT_LE(raw(i), 3.1415927f) << kRawJointNames[i];
                }
            } else {
                for (int i : phalanx2Joints)
                    EXPECT_LE(std::abs(raw(i)), 1.5707964f) << kRawJointNames[i];
            }
            // The first phalanx's flex comes from a single-argument arc tangent in both modes.
            for (int f = 0; f < 4; ++f) {
                EXPECT_LE(std::abs(raw(36 + 3 * f)), 1.5707964f);
                EXPECT_LE(std::abs(raw(52 + 3 * f)), 1.5707964f);
            }
        }
    }
}

TEST(FingerAngles, MatchTheTurnAboutTheirAxisAndAreZeroForZeroOverZero) {
    for (float deg : {-80.0f, -30.0f, 0.0f, 10.0f, 45.0f, 85.0f}) {
        EXPECT_NEAR(fingerFlexAngle(axisAngleDeg(kAxisX, deg)), deg * kRadPerDeg, 1e-6f);
        EXPECT_NEAR(fingerSpreadAngle(axisAngleDeg(kAxisZ, deg)), -deg * kRadPerDeg, 1e-6f);
    }
    // The inverse of this rotation is (0.5, 0.5, 0.5, 0.5): the flex ratio is 0 / 0.
    const glm::quat locked(0.5f, -0.5f, -0.5f, -0.5f);
    EXPECT_EQ(fingerFlexAngle(locked), 0.0f);
    EXPECT_NEAR(fingerSpreadAngle(locked), kHalfPi, 1e-6f);
}

TEST_F(RawJointExtractionTest, ThighTwistTakesTheKneeTwistIntoTheHip) {
    struct Case {
        const char* name;
        glm::quat thigh, leg, expectedThigh;
    };
    const glm::quat halfTurnZ(0.0f, 0.0f, 0.0f, 1.0f);
    const Case cases[] = {
        {"straight knee: unchanged", axisAngleDeg(kAxisZ, 10.0f), glm::quat(1, 0, 0, 0),
         axisAngleDeg(kAxisZ, 10.0f)},
        {"knee twist moves up", axisAngleDeg(kAxisZ, 10.0f), axisAngleDeg(kAxisZ, 20.0f),
         axisAngleDeg(kAxisZ, 30.0f)},
        {"knee flexion stays", axisAngleDeg(kAxisY, 30.0f), axisAngleDeg(kAxisY, 40.0f),
         axisAngleDeg(kAxisY, 30.0f)},
        {"twist, then flexion", axisAngleDeg(kAxisX, 15.0f),
         axisAngleDeg(kAxisZ, 20.0f) * axisAngleDeg(kAxisY, 40.0f),
         axisAngleDeg(kAxisX, 15.0f) * axisAngleDeg(kAxisZ, 20.0f)},
        // The shin's Y axis exactly along the thigh's Z axis: no forward direction, so the
        // captured thigh stands (the leg rotation is 120 degrees about (1, 1, 1)).
        {"shin Y along thigh Z", halfTurnZ, glm::quat(0.5f, 0.5f, 0.5f, 0.5f), halfTurnZ},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PoseBuilder pose;
        pose.setLocal(bone::LeftUpLeg, c.thigh).setLocal(bone::LeftLeg, c.leg);
        pose.setLocal(bone::RightUpLeg, c.thigh).setLocal(bone::RightLeg, c.leg);
        loadPose(state, pose);
        extraction.prePass(state, config);
        EXPECT_TRUE(sameRotation(state.localRotation[bone::LeftUpLeg], c.expectedThigh, 1e-6f));
        EXPECT_TRUE(sameRotation(state.localRotation[bone::RightUpLeg], c.expectedThigh, 1e-6f));
    }
}

TEST_F(RawJointExtractionTest, ThighTwistKeepsTheThighAxisAndSquaresItsXWithTheShin) {
    std::mt19937 rng(23);
    for (int k = 0; k < 100; ++k) {
        const glm::quat thigh = randomRotation(rng);
        const glm::quat leg = randomRotation(rng);
        PoseBuilder pose;
        pose.setLocal(bone::LeftUpLeg, thigh).setLocal(bone::LeftLeg, leg);
        loadPose(state, pose);
        extraction.prePass(state, config);
        const glm::quat twisted = state.localRotation[bone::LeftUpLeg];
        const glm::vec3 shinY = (thigh * leg) * kAxisY;
        EXPECT_NEAR(glm::length(twisted), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::distance(twisted * kAxisZ, thigh * kAxisZ), 0.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(twisted * kAxisX, shinY), 0.0f, 1e-5f);
        // X points along shin Y × thigh Z, not against it.
        EXPECT_GT(glm::dot(twisted * kAxisX, glm::cross(shinY, thigh * kAxisZ)), 0.0f);
    }
}

TEST_F(RawJointExtractionTest, ArmReorientationKeepsTheElbowAngleAndAnInPlaneArm) {
    // An elbow bent in the plane of the bend hint (forward, in the horizontal plane) is
    // already where the solver puts it.
    PoseBuilder inPlane;
    inPlane.set(bone::LeftForeArm, kAxisZ, -60.0f).set(bone::RightForeArm, kAxisZ, 60.0f);
    loadPose(state, inPlane);
    extraction.prePass(state, config);
    EXPECT_TRUE(sameRotation(state.localRotation[bone::LeftForeArm],
                             inPlane.localRotation(bone::LeftForeArm), 1e-5f));
    EXPECT_TRUE(sameRotation(state.localRotation[bone::RightForeArm],
                             inPlane.localRotation(bone::RightForeArm), 1e-5f));

    // Any arm: the angle between upper arm and forearm survives the re-orientation.
    std::mt19937 rng(29);
    for (int k = 0; k < 100; ++k) {
        PoseBuilder pose;
        for (int b : {bone::LeftArm, bone::LeftForeArm, bone::LeftHand, bone::RightArm,
                      bone::RightForeArm, bone::RightHand})
            pose.setLocal(b, randomRotation(rng));
        loadPose(state, pose);
        extraction.prePass(state, config);
        for (const auto& [foreArm, hand] : {std::pair{bone::LeftForeArm, bone::LeftHand},
                                            std::pair{bone::RightForeArm, bone::RightHand}}) {
            const glm::vec3 upper = glm::normalize(pose.localOffset(foreArm));
            const glm::vec3 lowerBefore = pose.localRotation(foreArm) * pose.localOffset(hand);
            const glm::vec3 lowerAfter = state.localRotation[foreArm] * pose.localOffset(hand);
            EXPECT_NEAR(glm::dot(upper, glm::normalize(lowerAfter)),
                        glm::dot(upper, glm::normalize(lowerBefore)), 1e-4f);
            EXPECT_NEAR(glm::length(state.localRotation[foreArm]), 1.0f, 1e-5f);
        }
        // Upper arms and hands are left as they were.
        EXPECT_EQ(state.localRotation[bone::LeftArm], pose.localRotation(bone::LeftArm));
        EXPECT_EQ(state.localRotation[bone::RightHand], pose.localRotation(bone::RightHand));
    }
}

TEST_F(RawJointExtractionTest, BonesNeverDeliveredReadAsTheIdentity) {
    // A pose with no sample at all: every bone holds zeros. Everything is finite and, but for
    // the first thumb angles (no thumb positions), equals the identity pose.
    extraction.prePass(state, config);
    extraction.mainPass(state, config);
    EXPECT_EQ(state.rawJointValues.size(), size_t(kRawJointCount));
    expectIdentityPoseValues([this](int i) { return raw(i); });
    EXPECT_EQ(raw(raw::JointLeftThumb1_1), 0.0f);

    // A skeleton without fingers, without Spine1 and without the left thigh.
    state = RobotState();
    PoseBuilder pose;
    pose.set(bone::Spine, kAxisZ, 20.0f).set(bone::LeftLeg, kAxisZ, 25.0f);
    for (int b = bone::RightHandThumb1; b <= bone::RightHandPinky3; ++b)
        pose.missing({b});
    for (int b = bone::LeftHandThumb1; b <= bone::LeftHandPinky3; ++b)
        pose.missing({b});
    pose.missing({bone::Spine1, bone::LeftUpLeg});
    run(pose);
    for (int i = 0; i < kRawJointCount; ++i)
        EXPECT_TRUE(std::isfinite(raw(i))) << kRawJointNames[i];
    EXPECT_NEAR(raw(raw::JointSpine_Yaw), 20.0f * kRadPerDeg, 1e-5f);
    for (int i = raw::JointLeftThumb1_1; i <= raw::JointRightPinky3; ++i)
        EXPECT_EQ(raw(i), 0.0f) << kRawJointNames[i];
    // The pre-pass leaves the undelivered thigh as received; the hip reads it as the identity.
    EXPECT_EQ(state.localRotation[bone::LeftUpLeg], glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_NEAR(raw(raw::JointLeftHip_Yaw), 0.0f, kTolerance);
}

TEST_F(RawJointExtractionTest, RandomValidPosesNeverGiveNaN) {
    // Random rotations everywhere, with the rotations that sit on the decompositions' gimbal
    // locks and quadrant edges mixed in, over configurations that reach every branch.
    const glm::quat edges[] = {
        glm::quat(1, 0, 0, 0),
        glm::quat(-1, 0, 0, 0),
        axisAngleDeg(kAxisX, 90.0f),
        axisAngleDeg(kAxisY, 90.0f),
        axisAngleDeg(kAxisZ, -90.0f),
        glm::quat(0, 0, 0, 1),
        glm::quat(0, 1, 0, 0),
        glm::quat(0.5f, 0.5f, 0.5f, 0.5f),
        glm::quat(0.5f, -0.5f, -0.5f, -0.5f),
    };
    const AxisOrder hipOrders[] = {{2, 1, 0}, {2, 0, 1}, {1, 2, 0}, {0, 2, 1}, {1, 0, 2}};
    const AxisOrder otherOrders[] = {{2, 0, 1}, {1, 0, 2}, {0, 2, 1}, {0, 1, 0}, {2, 1, 2}};
    std::mt19937 rng(31);
    std::uniform_int_distribution<int> pick(0, 99);
    for (int frame = 0; frame < 300; ++frame) {
        if (frame % 30 == 0) {
            config.handMode = float(frame / 30 % 2);
            state.shoulderAngleDeg = float(frame / 60 % 3 - 1) * 15.0f;
            config.hipOrder = hipOrders[frame / 30 % 5];
            config.spineOrder = config.headOrder = config.wristOrder = config.ankelOrder =
                otherOrders[frame / 30 % 5];
        }
        PoseBuilder pose;
        for (int b = 0; b < kAvatarBoneCount; ++b) {
            const int p = pick(rng);
            pose.setLocal(b, p < 15 ? edges[p % 9] : randomRotation(rng));
        }
        run(pose);
        ASSERT_EQ(state.rawJointValues.size(), size_t(kRawJointCount));
        for (const auto& [index, value] : state.rawJointValues.byIndex()) {
            ASSERT_TRUE(std::isfinite(value)) << kRawJointNames[index] << " at frame " << frame;
            ASSERT_LE(std::abs(value), 3.1415927f) << kRawJointNames[index];
        }
        ASSERT_TRUE(std::isfinite(state.leftShoulderHoldRad) &&
                    std::isfinite(state.rightShoulderHoldRad));
        for (int b : {bone::LeftUpLeg, bone::RightUpLeg, bone::LeftForeArm, bone::RightForeArm}) {
            const glm::quat q = state.localRotation[b];
            ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) &&
                        std::isfinite(q.w));
        }
    }
}


// Continuity ------------------------------------------------------------------------------------

// A path of the left upper arm (relative to Spine2, shoulder bone at rest), swept at u in [0, 1].
struct ArmSweep {
    const char* name;
    std::function<glm::quat(float u)> leftArm;
};

// The arm rotation that a shoulder's written values stand for, with a straight elbow (the yaw
// is then the final one, the elbow having taken its π/2 off).
glm::quat leftArmFromRaw(float pitch, float roll, float yaw, float shoulderDeg) {
    const float rollAtRest = (shoulderDeg + 90.0f) * kRadPerDeg;
    return turnRad(0, -shoulderDeg * kRadPerDeg) * turnRad(1, pitch) *
           turnRad(0, rollAtRest - roll) * turnRad(1, yaw);
}
glm::quat rightArmFromRaw(float pitch, float roll, float yaw, float shoulderDeg) {
    const float rollAtRest = (shoulderDeg + 90.0f) * kRadPerDeg;
    return turnRad(0, shoulderDeg * kRadPerDeg) * turnRad(1, -pitch) *
           turnRad(0, -roll - rollAtRest) * turnRad(1, -yaw);
}

// The right arm mirrors the left about the X-Z plane: (x, y, z, w) -> (-x, y, -z, w).
glm::quat mirrored(const glm::quat& q) {
    return glm::quat(q.w, -q.x, q.y, -q.z);
}

const ArmSweep kArmSweeps[] = {
    {"raised sideways, 2 degrees forward",
     [](float u) { return axisAngleDeg(kAxisZ, -2.0f) * axisAngleDeg(kAxisX, -80.0f + 170.0f * u); }},
    {"raised sideways, 4 degrees back",
     [](float u) { return axisAngleDeg(kAxisZ, 4.0f) * axisAngleDeg(kAxisX, -80.0f + 170.0f * u); }},
    {"raised sideways, 12 degrees forward",
     [](float u) { return axisAngleDeg(kAxisZ, -12.0f) * axisAngleDeg(kAxisX, -80.0f + 170.0f * u); }},
    {"swung level from the front to the back, 1 degree up",
     [](float u) { return axisAngleDeg(kAxisZ, -80.0f + 160.0f * u) * axisAngleDeg(kAxisX, 1.0f); }},
    {"in a tilted plane",
     [](float u) { return axisAngleDeg(glm::vec3(0.8f, 0.0f, 0.6f), -70.0f + 140.0f * u); }},
    {"raised sideways with a twist",
     [](float u) {
         return axisAngleDeg(kAxisZ, -3.0f) * axisAngleDeg(kAxisX, -80.0f + 170.0f * u) *
                axisAngleDeg(kAxisY, 40.0f * u);
     }},
};

// Swept slowly through the pose where pitch and yaw line up (the arm out sideways) and back, in
// several planes, a shoulder's pitch, roll and yaw move no more per step than the arm's own
// motion implies: near the singular pose a three-axis shoulder must turn faster, by 1 / sin of
// the roll's distance from it; the hold freezes the pitch within 5 degrees of it, and on
// leaving that band pitch and yaw catch up together (their sum, the arm's rotation, does not
// move), by at most a third of a turn. The literal decomposition instead switches triples,
// swinging pitch and yaw by half a turn. The written values (after the elbow) still compose
// into the arm's rotation.
TEST_F(RawJointExtractionTest, ShoulderSweptThroughTheSingularPoseNeverFlips) {
    struct Side {
        const char* name;
        int pitch, roll, yaw;
        bool left;
    };
    const Side sides[] = {
        {"left", raw::JointLeftShoulder_Pitch, raw::JointLeftShoulder_Roll,
         raw::JointLeftShoulder_Yaw, true},
        {"right", raw::JointRightShoulder_Pitch, raw::JointRightShoulder_Roll,
         raw::JointRightShoulder_Yaw, false},
    };
    constexpr int kSteps = 680;
    constexpr float kLargestArmStepDeg = 0.25f;
    for (const float shoulderDeg : {0.0f, -8.0f, 10.0f}) {
        for (const ArmSweep& sweep : kArmSweeps) {
            SCOPED_TRACE(std::string(sweep.name) + ", shoulderAngle " + std::to_string(shoulderDeg));
            state = RobotState();
            state.shoulderAngleDeg = shoulderDeg;
            config.shoulderAngle = shoulderDeg;
            std::array<std::array<float, 3>, 2> previous{};
            std::array<bool, 2> previousInBand{};
            // Up and back down again.
            for (int k = 0; k <= 2 * kSteps; ++k) {
                const float u = k <= kSteps ? float(k) / kSteps : float(2 * kSteps - k) / kSteps;
                const glm::quat arm = sweep.leftArm(u);
                runMainPass(PoseBuilder().setLocal(bone::LeftArm, arm).setLocal(bone::RightArm, mirrored(arm)));
                for (std::size_t n = 0; n < 2; ++n) {
                    const Side& side = sides[n];
                    SCOPED_TRACE(std::string(side.name) + " at step " + std::to_string(k));
                    const float pitch = raw(side.pitch), roll = raw(side.roll), yaw = raw(side.yaw);
                    const float rollDeg = std::abs(roll) / kRadPerDeg;
                    const bool inBand = shoulderDeg <= 0.0f && std::abs(rollDeg - 90.0f) < 5.0f;
                    const float fromSingularDeg = std::abs(rollDeg - (shoulderDeg + 90.0f));
                    if (!inBand && std::abs(yaw) < 3.12f) {
                        const glm::quat composed = side.left
                                                       ? leftArmFromRaw(pitch, roll, yaw, shoulderDeg)
                                                       : rightArmFromRaw(pitch, roll, yaw, shoulderDeg);
                        ASSERT_TRUE(sameRotation(composed, side.left ? arm : mirrored(arm), 2e-4f));
                    }
                    // The yaw as the elbow leaves it (straight): π/2 off, limited to ±179 degrees.
                    const std::array<float, 3> written{pitch, roll, yaw};
                    const bool yawFree = std::abs(yaw) < 3.12f && std::abs(previous[n][2]) < 3.12f;
                    if (k > 0) {
                        float largestDeg = 0.0f;
                        for (std::size_t j = 0; j < (yawFree ? 3u : 2u); ++j)
                            largestDeg = std::max(largestDeg,
                                                  std::abs(angleDifference(written[j], previous[n][j])) / kRadPerDeg);
                        // A joint cannot pass from π to -π: a shoulder whose pitch or yaw reaches the
                        // end of the range (an arm raised overhead past the side) takes the
                        // other triple there.
                        const bool atRangeEnd = std::max({std::abs(previous[n][0]), std::abs(pitch),
                                                          std::abs(previous[n][2]), std::abs(yaw)}) > 3.0f;
                        if (atRangeEnd) {
                        } else if (!inBand && !previousInBand[n]) {
                            const float impliedDeg =
                                kLargestArmStepDeg *
                                (1.0f + 2.0f / std::sin(std::max(fromSingularDeg, 1.0f) * kRadPerDeg));
                            ASSERT_LE(largestDeg, impliedDeg);
                        } else {
                            ASSERT_LE(largestDeg, 120.0f);
                            if (yawFree) {
                                const float sumStep = angleDifference(written[0] + written[2],
                                                                      previous[n][0] + previous[n][2]);
                                ASSERT_LE(std::abs(sumStep) / kRadPerDeg, 2.0f);
                            }
                        }
                    }
                    previous[n] = written;
                    previousInBand[n] = inBand;
                }
            }
        }
    }
}

// The other groups with three distinct axes line up their first and third axes when the middle
// angle reaches ±90 degrees (a thigh raised level in front, a wrist bent square). Swept through
// that pose and back, no value moves more per step than the bone's motion implies (1 / cos of
// the middle angle), where the literal decomposition swaps triples.
TEST_F(RawJointExtractionTest, HipsWristsHeadAndSpineSweptThroughTheirSingularPosesNeverFlip) {
    struct GroupSweep {
        const char* name;
        int bone;
        std::function<glm::quat(float u)> rotation; // u in [0, 1]
        std::array<int, 3> joints;                  // the middle angle second
    };
    const GroupSweep sweeps[] = {
        {"left thigh raised level in front, turned out", bone::LeftUpLeg,
         [](float u) { return axisAngleDeg(kAxisX, 6.0f) * axisAngleDeg(kAxisY, -60.0f - 60.0f * u); },
         {raw::JointLeftHip_Yaw, raw::JointLeftHip_Pitch, raw::JointLeftHip_Roll}},
        {"right thigh raised level in front, spread", bone::RightUpLeg,
         [](float u) { return axisAngleDeg(kAxisX, -4.0f) * axisAngleDeg(kAxisY, -60.0f - 60.0f * u); },
         {raw::JointRightHip_Yaw, raw::JointRightHip_Pitch, raw::JointRightHip_Roll}},
        {"left wrist bent square, turned", bone::LeftHand,
         [](float u) { return axisAngleDeg(kAxisZ, 6.0f) * axisAngleDeg(kAxisX, 50.0f + 80.0f * u); },
         {raw::JointLeftWrist_Yaw, raw::JointLeftWrist_Roll, raw::JointLeftWrist_Pitch}},
        {"right wrist bent square the other way", bone::RightHand,
         [](float u) { return axisAngleDeg(kAxisZ, -5.0f) * axisAngleDeg(kAxisX, -50.0f - 80.0f * u); },
         {raw::JointRightWrist_Yaw, raw::JointRightWrist_Roll, raw::JointRightWrist_Pitch}},
        {"head rolled onto the shoulder", bone::Head,
         [](float u) { return axisAngleDeg(kAxisY, 5.0f) * axisAngleDeg(kAxisX, 50.0f + 80.0f * u); },
         {raw::JointHead_Yaw, raw::JointHead_Roll, raw::JointHead_Pitch}},
        {"spine bent sideways", bone::Spine,
         [](float u) { return axisAngleDeg(kAxisY, -5.0f) * axisAngleDeg(kAxisX, -50.0f - 80.0f * u); },
         {raw::JointSpine_Yaw, raw::JointSpine_Roll, raw::JointSpine_Pitch}},
    };
    constexpr int kSteps = 480; // 0.25 degrees of bone motion or less per step
    constexpr float kLargestBoneStepDeg = 0.25f;
    for (const GroupSweep& sweep : sweeps) {
        SCOPED_TRACE(sweep.name);
        state = RobotState();
        std::array<float, 3> previous{};
        float largestMiddle = 0.0f;
        for (int k = 0; k <= 2 * kSteps; ++k) {
            const float u = k <= kSteps ? float(k) / kSteps : float(2 * kSteps - k) / kSteps;
            runMainPass(PoseBuilder().setLocal(sweep.bone, sweep.rotation(u)));
            const std::array<float, 3> values{raw(sweep.joints[0]), raw(sweep.joints[1]),
                                              raw(sweep.joints[2])};
            if (k > 0) {
                const float middle = std::max(std::abs(values[1]), std::abs(previous[1]));
                const float impliedDeg =
                    kLargestBoneStepDeg * (1.0f + 2.0f / std::max(std::abs(std::cos(middle)), 0.02f));
                for (std::size_t j = 0; j < 3; ++j)
                    ASSERT_LE(std::abs(angleDifference(values[j], previous[j])) / kRadPerDeg, impliedDeg)
                        << "raw joint " << sweep.joints[j] << " at step " << k;
            }
            previous = values;
            largestMiddle = std::max(largestMiddle, std::abs(values[1]));
        }
        // The sweep came within 6 degrees of the singular pose.
        EXPECT_GT(largestMiddle / kRadPerDeg, 83.5f);
    }
}

} // namespace
} // namespace oru
