/*
 * Tests the joint and root posing helpers on good and bad input. jointLocalRotation must turn a
 * rest rotation about a normalised axis by a finite angle. normalisedJointAxis must refuse a zero
 * axis. robotRootPose must return a unit rotation, or nothing when the stored pose is not finite.
 * Each refusal is an empty result, checked with EXPECT_FALSE.
 */
#include "editor/RobotPosing.h"
#include "retarget/Robot.h"

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oru {
namespace {

constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(RobotPosing, TheAxisIsNormalisedSoTheLinkTurnsAndNeverScales) {
    const glm::quat rest = glm::angleAxis(0.3f, glm::normalize(glm::vec3(1.0f, 2.0f, 0.5f)));
    // Axes of length 2, 1e-3 and 1 must give the same unit turn; 1e-3 is still accepted, while
    // 1e-7 in the next test is refused.
    for (const glm::vec3& axis : {glm::vec3(0, 0, 2), glm::vec3(0, 0, 1e-3f), glm::vec3(0, 0, 1)}) {
        const auto rotation = jointLocalRotation(rest, axis, 0.7f);
        ASSERT_TRUE(rotation);
        EXPECT_NEAR(glm::length(*rotation), 1.0f, 1e-6f);
        // Checked a second way: the rest frame's Z (the axis) is kept, its X turns by 0.7 rad.
        const glm::quat turn = glm::inverse(rest) * *rotation;
        EXPECT_NEAR(glm::angle(turn), 0.7f, 1e-5f);
        const glm::vec3 x = turn * glm::vec3(1, 0, 0);
        EXPECT_NEAR(x.x, std::cos(0.7f), 1e-5f);
        EXPECT_NEAR(x.y, std::sin(0.7f), 1e-5f);
    }
}

TEST(RobotPosing, NoAxisOrNoFiniteAngleLeavesTheJointAlone) {
    const glm::quat rest(1.0f, 0.0f, 0.0f, 0.0f);
    for (const float angle : {kNan, kInf, -kInf}) EXPECT_FALSE(jointLocalRotation(rest, glm::vec3(0, 1, 0), angle)) << angle;
    for (const glm::vec3& axis : {glm::vec3(0.0f), glm::vec3(0, 0, 1e-7f), glm::vec3(kNan, 0, 1), glm::vec3(0, kInf, 0)})
        EXPECT_FALSE(jointLocalRotation(rest, axis, 0.5f));
    EXPECT_FALSE(normalisedJointAxis(glm::vec3(0.0f)));
    EXPECT_EQ(*normalisedJointAxis(glm::vec3(0, 0, 2)), glm::vec3(0, 0, 1));
}

// Only the root pose is read here; a non-finite one must change nothing.
TEST(RobotPosing, TheRootPoseIsNormalisedAndRefusedWhenNotFinite) {
    Robot robot;
    // The quaternion (2,0,0,0) has length 2, so a unit result proves normalisation, while the
    // position passes through unchanged.
    robot.setRootPose(glm::vec3(0.5f, 0.0f, 1.0f), glm::quat(2.0f, 0.0f, 0.0f, 0.0f));
    const auto pose = robotRootPose(robot);
    ASSERT_TRUE(pose);
    EXPECT_EQ(pose->positionM, glm::vec3(0.5f, 0.0f, 1.0f));
    EXPECT_NEAR(glm::length(pose->rotation), 1.0f, 1e-6f);
    robot.setRootPose(glm::vec3(kNan, 0.0f, 0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(robotRootPose(robot));
    // A zero quaternion cannot be normalised and is refused like the NaN and infinite cases.
    robot.setRootPose(glm::vec3(0.0f), glm::quat(0.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(robotRootPose(robot));
    robot.setRootPose(glm::vec3(0.0f), glm::quat(kInf, 0.0f, 0.0f, 0.0f));
    EXPECT_FALSE(robotRootPose(robot));
}

} // namespace
} // namespace oru
