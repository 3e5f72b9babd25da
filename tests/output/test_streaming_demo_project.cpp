// The demo robot project that the demo and the end-to-end tests drive: its "retarget.json" is
// written in the configuration writer's canonical form and maps every revolute joint of the
// robot description once, within that joint's limits.

#include "engine/src/core/FileUtil.h"
#include "retarget/RetargetConfig.h"
#include "retarget/SkeletonTables.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>

namespace oru {
namespace {

const std::filesystem::path kDemoProject = VORNIX_DEMO_PROJECT_DIR;

struct UrdfJointLimits {
    double lowerRad = 0.0;
    double upperRad = 0.0;
    double velocityRadPerS = 0.0;
};

// The revolute joints of the robot description with their limits, read with a pattern (the
// file is ours and keeps one element per line).
std::map<std::string, UrdfJointLimits> revoluteJoints(const std::string& urdf) {
    const std::regex jointPattern(
        R"re(<joint name="([^"]+)" type="revolute">[\s\S]*?<limit lower="([^"]+)" upper="([^"]+)" effort="[^"]+" velocity="([^"]+)"/>)re");
    std::map<std::string, UrdfJointLimits> joints;
    for (auto it = std::sregex_iterator(urdf.begin(), urdf.end(), jointPattern); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        joints[match[1]] = {std::stod(match[2]), std::stod(match[3]), std::stod(match[4])};
    }
    return joints;
}

TEST(DemoProject, RetargetJsonIsCanonicalAndCoversEveryRevoluteJointWithinItsLimits) {
    const std::string text = ilx::readTextFile(kDemoProject / "retarget.json");
    RetargetConfig config;
    std::string error;
    ASSERT_TRUE(readRetargetConfig(text, config, error)) << error;
    EXPECT_EQ(writeRetargetConfig(config), text);  // written by the writer, byte for byte

    const std::map<std::string, UrdfJointLimits> joints =
        revoluteJoints(ilx::readTextFile(kDemoProject / "vornix_demo_humanoid.urdf"));
    ASSERT_EQ(joints.size(), 31u);
    ASSERT_EQ(config.retargetJoints.size(), joints.size());
    ASSERT_EQ(config.urdfJointNames.size(), joints.size());

    std::set<std::string> mapped;
    std::set<int> rawSources;
    for (const JointMapping& mapping : config.retargetJoints) {
        SCOPED_TRACE(mapping.retargetJoint);
        ASSERT_EQ(joints.count(mapping.retargetJoint), 1u);
        const UrdfJointLimits& limits = joints.at(mapping.retargetJoint);
        EXPECT_TRUE(mapped.insert(mapping.retargetJoint).second);
        EXPECT_TRUE(rawSources.insert(mapping.rawJoint).second);  // no raw joint drives two joints
        EXPECT_GE(mapping.rawJoint, 0);
        EXPECT_LT(mapping.rawJoint, kRawJointCount);
        EXPECT_TRUE(mapping.sign == 1 || mapping.sign == -1);
        // The robot's zero pose (arms and legs hanging straight) is the performer's neutral
        // pose, so no joint needs an offset.
        EXPECT_EQ(mapping.offset, 0.0f);
        EXPECT_EQ(mapping.min, static_cast<float>(limits.lowerRad));
        EXPECT_EQ(mapping.max, static_cast<float>(limits.upperRad));
        EXPECT_EQ(mapping.maxSpeed, static_cast<float>(limits.velocityRadPerS));
        EXPECT_TRUE(mapping.useAngleLimit);
        EXPECT_TRUE(mapping.useSpeedLimit);
    }
    EXPECT_EQ(std::set<std::string>(config.urdfJointNames.begin(), config.urdfJointNames.end()), mapped);
    EXPECT_TRUE(config.useAngleLimit);
    EXPECT_TRUE(config.useSpeedLimit);
}

// Mirror images: each left joint and its right twin take the mirrored raw joint. Their signs
// differ only for the shoulder and wrist pitch: those raw values are mirrored (a forward swing
// is negative on the left and positive on the right) while both robot pitch axes point to +Y.
// Roll and yaw are mirrored alike in the raw values and on the robot, and the leg pitches in
// neither, so those signs agree.
TEST(DemoProject, LeftAndRightMappingsAreMirrorImages) {
    RetargetConfig config;
    std::string error;
    ASSERT_TRUE(readRetargetConfig(ilx::readTextFile(kDemoProject / "retarget.json"), config, error)) << error;
    std::map<std::string, const JointMapping*> byName;
    for (const JointMapping& mapping : config.retargetJoints) byName[mapping.retargetJoint] = &mapping;

    // Raw left arm 0..6 mirrors right arm 7..13; left leg 14..19 mirrors right leg 20..25.
    const std::set<std::string> oppositeSigns = {"shoulder_pitch_joint", "wrist_pitch_joint"};
    int pairs = 0;
    for (const auto& [name, left] : byName) {
        if (!name.starts_with("left_")) continue;
        const std::string part = name.substr(5);
        ASSERT_EQ(byName.count("right_" + part), 1u) << name;
        const JointMapping* right = byName.at("right_" + part);
        const int rawOffset = left->rawJoint < raw::JointLeftHip_Yaw ? 7 : 6;
        EXPECT_EQ(right->rawJoint, left->rawJoint + rawOffset) << name;
        EXPECT_EQ(right->sign == left->sign, oppositeSigns.count(part) == 0) << name;
        ++pairs;
    }
    EXPECT_EQ(pairs, 13);
}

} // namespace
} // namespace oru
