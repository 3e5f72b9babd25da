#include "robot/UrdfForwardKinematics.h"
#include "robot/UrdfReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using namespace oru;

constexpr double kPi = 3.141592653589793;

// A base with a turned shoulder (origin rpy), an arm on a revolute joint about Z, a slider
// along the arm, a finger that mimics the arm at half its angle plus an offset, and a fixed
// tool at the slider's end.
constexpr std::string_view kArm = R"(<robot name="arm">
  <link name="base"/><link name="shoulder"/><link name="arm"/><link name="slider"/>
  <link name="finger"/><link name="tool"/>
  <joint name="shoulder_mount" type="fixed"><parent link="base"/><child link="shoulder"/>
    <origin xyz="0 0 1" rpy="0 0 1.5707963267948966"/></joint>
  <joint name="arm_joint" type="revolute"><parent link="shoulder"/><child link="arm"/>
    <origin xyz="0.5 0 0"/><axis xyz="0 0 1"/><limit lower="-3" upper="3"/></joint>
  <joint name="slide_joint" type="prismatic"><parent link="arm"/><child link="slider"/>
    <origin xyz="1 0 0"/><axis xyz="1 0 0"/><limit lower="0" upper="1"/></joint>
  <joint name="finger_joint" type="revolute"><parent link="arm"/><child link="finger"/>
    <origin xyz="1 0 0"/><axis xyz="0 0 1"/><mimic joint="arm_joint" multiplier="0.5" offset="0.25"/>
    <limit lower="-3" upper="3"/></joint>
  <joint name="tool_mount" type="fixed"><parent link="slider"/><child link="tool"/>
    <origin xyz="0.1 0 0"/></joint>
</robot>)";

UrdfModel arm() {
    UrdfModel model;
    std::string error;
    EXPECT_TRUE(readUrdfText(kArm, "arm.urdf", model, error)) << error;
    return model;
}

void expectNear(const glm::dvec3& actual, const glm::dvec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-12);
    EXPECT_NEAR(actual.y, expected.y, 1e-12);
    EXPECT_NEAR(actual.z, expected.z, 1e-12);
}

TEST(UrdfForwardKinematics, ZeroPoseComposesTheJointOrigins) {
    const UrdfModel model = arm();
    const std::vector<UrdfBodyPose> poses = urdfBodyPoses(model);
    ASSERT_EQ(poses.size(), model.bodies.size());
    // The shoulder turns a quarter about Z, so the arm's X points along world Y.
    expectNear(poses[std::size_t(model.findBody("arm"))].positionM, {0.0, 0.5, 1.0});
    expectNear(poses[std::size_t(model.findBody("tool"))].positionM, {0.0, 1.6, 1.0});
    // A mimic joint sits at its offset when its leader is at 0.
    const glm::dvec3 fingerX = poses[std::size_t(model.findBody("finger"))].rotation * glm::dvec3(1, 0, 0);
    expectNear(fingerX, {-std::sin(0.25), std::cos(0.25), 0.0});
}

TEST(UrdfForwardKinematics, JointsMoveTheirBodiesAboutAndAlongTheirAxes) {
    const UrdfModel model = arm();
    const std::map<std::string, double, std::less<>> positions{{"arm_joint", kPi / 2}, {"slide_joint", 0.3}};
    const std::vector<UrdfBodyPose> poses = urdfBodyPoses(model, [&](std::string_view name) {
        const auto it = positions.find(name);
        return it == positions.end() ? 0.0 : it->second;
    });
    // The arm turned a further quarter: its X points along world -X.
    expectNear(poses[std::size_t(model.findBody("slider"))].positionM, {-1.3, 0.5, 1.0});
    expectNear(poses[std::size_t(model.findBody("tool"))].positionM, {-1.4, 0.5, 1.0});
    // The finger follows at half the arm's angle plus its offset.
    const glm::dvec3 fingerX = poses[std::size_t(model.findBody("finger"))].rotation * glm::dvec3(1, 0, 0);
    const double fingerAngle = kPi / 2 + kPi / 2 + (kPi / 4 + 0.25);
    expectNear(fingerX, {std::cos(fingerAngle), std::sin(fingerAngle), 0.0});

    EXPECT_EQ(urdfBodyOfJoint(model, "slide_joint"), model.findBody("slider"));
    EXPECT_EQ(urdfBodyOfJoint(model, "no_such_joint"), -1);
    EXPECT_EQ(urdfBodyDepth(model, model.findBody("tool")), 4);
    EXPECT_EQ(urdfBodyDepth(model, 0), 0);
}

} // namespace
