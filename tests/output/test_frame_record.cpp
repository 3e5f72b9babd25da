/*
 * Tests `serializeFrame`, which writes a Robot's state as one JSON record, either compact or
 * indented. Each test builds a Robot, usually loads a configuration made by `configText`, queues
 * one synthetic whole-body pose and steps once or more. It then serializes the robot and parses
 * the text back with `ordered_json`, which keeps members in written order. That lets the tests
 * check member order, which joint names appear, how poses are converted to the record's axes and
 * how numbers are printed. `sdkPoseOf` gives every bone a different pose, so the expected value
 * for any bone can be recomputed from its index.
 */
#include "output/FrameRecord.h"

#include "retarget/AxisConvention.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"
#include "tests/retarget/JointValuesByName.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

using nlohmann::ordered_json;
using oru::Robot;

namespace {

// One `retargetJoints` entry of the configuration; the record reports joint positions in radians,
// as the elbow check below shows.
struct MappedJoint {
    std::string name;
    float offsetDeg;  // a joint without a raw source sits at its offset
};

// A configuration whose joints have no raw source (raw joint 64), so each robot joint sits at
// its offset; limits are off so nothing clamps.
std::string configText(bool dataSmooth, const std::vector<std::string>& urdfJointNames,
                       const std::vector<MappedJoint>& joints) {
    // The configuration is dumped to text because `loadConfig` takes a C string; `sign` 1 leaves
    // each offset as it is.
    ordered_json config;
    config["dataSmooth"] = dataSmooth;
    config["useAngleLimit"] = false;
    config["useSpeedLimit"] = false;
    config["urdfJointNames"] = urdfJointNames;
    config["retargetJoints"] = ordered_json::array();
    for (const MappedJoint& joint : joints)
        config["retargetJoints"].push_back({{"rawJoint", oru::kNoRawJoint},
                                            {"retargetJoint", joint.name},
                                            {"offset", joint.offsetDeg},
                                            {"sign", 1}});
    return config.dump();
}

// One sample for every avatar joint, built from mocap SDK values (rotation x, y, z, w and a
// position in centimetres) that differ per joint.
struct SdkPose {
    float rotation[4];
    float positionCm[3];
};

// Gives a unit quaternion whose half-angle is 0.05 × (tag + 1), about the axis (1, −2, 3) / √14;
// for tag 0, s ≈ 0.04998 / 3.742 ≈ 0.01336. The position for tag 2 is (3, −3.5, 12) cm, so a
// swapped axis or bone shows up as a wrong number.
SdkPose sdkPoseOf(int tag) {
    const float angle = 0.05f * static_cast<float>(tag + 1);
    const float axisLength = std::sqrt(1.0f + 4.0f + 9.0f);
    const float s = std::sin(angle) / axisLength;
    return SdkPose{{s * 1.0f, s * -2.0f, s * 3.0f, std::cos(angle)},
                   {1.5f * static_cast<float>(tag), -0.25f * static_cast<float>(tag) - 3.0f, 10.0f + static_cast<float>(tag)}};
}

// Marks every bone present and gives each the same local and global pose; the tests call `step`
// after queuing, so the step has a frame to use.
void queueWholePose(Robot& robot) {
    oru::AvatarFrameRecord frame;
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        const SdkPose pose = sdkPoseOf(tag);
        oru::AvatarJointRecord& joint = frame.joints[tag];
        joint.localRotation = {pose.rotation[0], pose.rotation[1], pose.rotation[2], pose.rotation[3]};
        joint.localPositionCm = {pose.positionCm[0], pose.positionCm[1], pose.positionCm[2]};
        joint.globalRotation = joint.localRotation;
        joint.globalPositionCm = joint.localPositionCm;
        frame.present[tag] = true;
    }
    robot.queueAvatarFrame(frame);
}

// The text starts out non-empty, so a serializer that appended instead of replacing would fail the
// "starts with" checks.
std::string serialized(const Robot& robot, bool compact) {
    std::string text = "left over from an earlier frame";
    oru::serializeFrame(robot, text, compact);
    return text;
}

// `items()` on an `ordered_json` visits members in insertion order, so this list is the order in
// which the record wrote them.
std::vector<std::string> keysOf(const ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items())
        keys.push_back(key);
    return keys;
}

// A number of the record read back as the float it was written from.
float asFloat(const ordered_json& number) {
    // The record's numbers parse as doubles; casting back to float gives the exact float only if
    // the writer printed enough digits, and the exact-equality checks rely on that.
    return static_cast<float>(number.get<double>());
}

// Smoothing inserts three members between `joint_positions` and `link_poses`, giving fifteen
// instead of twelve.
const std::vector<std::string> kMembersWithoutSmoothing = {
    "sn", "timestamp", "delta_time", "root_pos_x", "root_pos_y", "root_pos_z", "root_rot_x",
    "root_rot_y", "root_rot_z", "root_rot_w", "joint_positions", "link_poses"};

const std::vector<std::string> kMembersWithSmoothing = {
    "sn", "timestamp", "delta_time", "root_pos_x", "root_pos_y", "root_pos_z", "root_rot_x",
    "root_rot_y", "root_rot_z", "root_rot_w", "joint_positions", "joint_positions_raw",
    "joint_speed", "joint_speed_raw", "link_poses"};

} // namespace

// A Robot with no configuration and no step writes `sn` "xxxx", a zero timestamp, a null
// `joint_positions` and zeroed link poses. The x and z rotation parts print as −0.0 because the
// record negates them.
TEST(FrameRecord, NewRobotWritesItsRestStateCompact) {
    const Robot robot;
    const std::string text = serialized(robot, true);
    EXPECT_EQ(text.rfind(R"({"sn":"xxxx","timestamp":[0,0],"delta_time":0.0,"root_pos_x":0.0,"root_pos_y":0.0,)"
                         R"("root_pos_z":0.0,"root_rot_x":-0.0,"root_rot_y":0.0,"root_rot_z":-0.0,"root_rot_w":1.0,)"
                         R"("joint_positions":null,"link_poses":{"Hips":[0.0,0.0,0.0,-0.0,0.0,-0.0,0.0],"RightUpLeg":[)",
                         0),
              0u)
        << text.substr(0, 400);
    // `LeftHandPinky3` is the last bone of the link pose table; the record must end there with
    // both objects closed.
    const std::string tail = R"("LeftHandPinky3":[0.0,0.0,0.0,-0.0,0.0,-0.0,0.0]}})";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // The compact form must contain no space, tab or line break anywhere.
    EXPECT_EQ(text.find_first_of(" \n\t\r"), std::string::npos);

    const ordered_json record = ordered_json::parse(text);
    EXPECT_EQ(keysOf(record), kMembersWithoutSmoothing);
}

TEST(FrameRecord, NewRobotWritesItsRestStateIndented) {
    const Robot robot;
    const std::string text = serialized(robot, false);
    // The indented form uses four spaces per level, a space after each colon, and one array
    // element per line.
    const std::string head = "{\n"
                             "    \"sn\": \"xxxx\",\n"
                             "    \"timestamp\": [\n"
                             "        0,\n"
                             "        0\n"
                             "    ],\n"
                             "    \"delta_time\": 0.0,\n"
                             "    \"root_pos_x\": 0.0,\n"
                             "    \"root_pos_y\": 0.0,\n"
                             "    \"root_pos_z\": 0.0,\n"
                             "    \"root_rot_x\": -0.0,\n"
                             "    \"root_rot_y\": 0.0,\n"
                             "    \"root_rot_z\": -0.0,\n"
                             "    \"root_rot_w\": 1.0,\n"
                             "    \"joint_positions\": null,\n"
                             "    \"link_poses\": {\n"
                             "        \"Hips\": [\n"
                             "            0.0,\n"
                             "            0.0,\n"
                             "            0.0,\n"
                             "            -0.0,\n"
                             "            0.0,\n"
                             "            -0.0,\n"
                             "            0.0\n"
                             "        ],\n"
                             "        \"RightUpLeg\": [\n";
    EXPECT_EQ(text.substr(0, head.size()), head);
    const std::string tail = "        \"LeftHandPinky3\": [\n"
                             "            0.0,\n"
                             "            0.0,\n"
                             "            0.0,\n"
                             "            -0.0,\n"
                             "            0.0,\n"
                             "            -0.0,\n"
                             "            0.0\n"
                             "        ]\n"
                             "    }\n"
                             "}";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Both forms must hold the same content, compared as parsed JSON rather than as text.
    EXPECT_EQ(ordered_json::parse(text), ordered_json::parse(serialized(robot, true)));
}

TEST(FrameRecord, MembersAreTwelveWithoutSmoothingAndFifteenWithItInFixedOrder) {
    for (const bool dataSmooth : {false, true}) {
        // With no joints, with joints: the member order does not depend on the content.
        for (const bool withJoints : {false, true}) {
            Robot robot;
            // Joints are listed in the opposite order from `urdfJointNames`, and an empty joint
            // list is also tried.
            const std::vector<MappedJoint> joints =
                withJoints ? std::vector<MappedJoint>{{"knee", 10.0f}, {"hip", -20.0f}} : std::vector<MappedJoint>{};
            ASSERT_TRUE(robot.loadConfig(configText(dataSmooth, {"hip", "knee"}, joints).c_str()));
            queueWholePose(robot);
            robot.step(0.01f);
            for (const bool compact : {true, false}) {
                const ordered_json record = ordered_json::parse(serialized(robot, compact));
                EXPECT_EQ(keysOf(record), dataSmooth ? kMembersWithSmoothing : kMembersWithoutSmoothing)
                    << dataSmooth << withJoints << compact;
            }
        }
    }
}

TEST(FrameRecord, JointPositionsWalkTheNameListOnceEachAndSkipAbsentNames) {
    Robot robot;
    // The name list has duplicates and an unmapped name, while `unlisted` is mapped but never
    // named. The record follows the first appearance of each name, skips names with no mapping,
    // and writes nothing for unlisted joints.
    const std::vector<std::string> names = {"wrist", "missing", "elbow", "wrist", "shoulder", "elbow"};
    ASSERT_TRUE(robot.loadConfig(
        configText(false, names, {{"shoulder", 30.0f}, {"elbow", -45.5f}, {"wrist", 0.5729578f}, {"unlisted", 5.0f}}).c_str()));
    queueWholePose(robot);
    robot.step(0.01f);

    const ordered_json record = ordered_json::parse(serialized(robot, true));
    const ordered_json& positions = record["joint_positions"];
    EXPECT_EQ(keysOf(positions), (std::vector<std::string>{"wrist", "elbow", "shoulder"}));
    for (const auto& [name, value] : positions.items()) {
        // NaN is the starting value, so a lookup that left `expected` untouched could not pass the
        // equality check.
        float expected = std::numeric_limits<float>::quiet_NaN();
        ASSERT_EQ(robot.jointPosition(name, expected), 0) << name;
        EXPECT_EQ(asFloat(value), expected) << name;  // exact: the text reads back to the float
        EXPECT_NE(expected, 0.0f) << name;
    }
    // Here −45.5° × 0.017453292 ≈ −0.79412 rad; the wrist's 0.5729578° comes to about 0.01 rad,
    // small but still non-zero.
    EXPECT_NEAR(asFloat(positions["elbow"]), -45.5f * 0.017453292f, 1e-6f);
}

TEST(FrameRecord, SmoothingAddsTheRawPositionAndBothSpeedsOverTheSameNames) {
    Robot robot;
    // `none` is unmapped and `knee` repeats, so every joint object must list exactly knee and then
    // hip.
    ASSERT_TRUE(robot.loadConfig(configText(true, {"knee", "none", "hip", "knee"}, {{"hip", 20.0f}, {"knee", -35.0f}}).c_str()));
    // Three steps of 0.02 s are made before the check, so the positions and speeds are worked out
    // over earlier frames rather than a single one.
    for (int frame = 0; frame < 3; ++frame) {
        queueWholePose(robot);
        robot.step(0.02f);
    }
    const ordered_json record = ordered_json::parse(serialized(robot, false));
    const oru::RobotState& state = robot.state();
    // Expected values come from the robot's own state through the test helpers, keyed by joint
    // name.
    const std::pair<const char*, std::map<std::string, float>> members[] = {
        {"joint_positions", oru::test::smoothedPositionOf(state)},
        {"joint_positions_raw", oru::test::rawPositionOf(state)},
        {"joint_speed", oru::test::smoothedSpeedOf(state)},
        {"joint_speed_raw", oru::test::rawSpeedOf(state)},
    };
    for (const auto& [member, values] : members) {
        const ordered_json& object = record[member];
        EXPECT_EQ(keysOf(object), (std::vector<std::string>{"knee", "hip"})) << member;
        for (const auto& [name, value] : object.items())
            EXPECT_EQ(asFloat(value), values.at(name)) << member << " " << name;
    }
}

TEST(FrameRecord, JointObjectsAreNullWhenNoNameIsWritten) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
    };
    // In both cases the list names no mapped joint: in one it is empty, in the other its names
    // have no mapping.
    const Case cases[] = {{"empty name list", {}}, {"no listed name mapped", {"ankle", "toe"}}};
    for (const Case& c : cases) {
        for (const bool dataSmooth : {false, true}) {
            Robot robot;
            ASSERT_TRUE(robot.loadConfig(configText(dataSmooth, c.names, {{"hip", 20.0f}}).c_str()));
            queueWholePose(robot);
            robot.step(0.01f);
            const std::string text = serialized(robot, true);
            EXPECT_NE(text.find(R"("joint_positions":null,)"), std::string::npos) << c.what;
            if (dataSmooth) {
                // With smoothing, all four joint objects are null and follow each other directly
                // before `link_poses`.
                EXPECT_NE(text.find(R"("joint_positions_raw":null,"joint_speed":null,"joint_speed_raw":null,"link_poses":)"),
                          std::string::npos)
                    << c.what;
            }
        }
    }
}

// The record's poses, read a second way: a sample made from mocap SDK values (x, y, z, w) and
// a position in centimetres must come out as the SDK's (z, x, y) axes, metres.
TEST(FrameRecord, LinkPosesAreTheFiftyNineBonesInTableOrderInTheSdksZxyAxes) {
    // An empty name list leaves `joint_positions` null, so only the link poses matter here.
    Robot robot;
    ASSERT_TRUE(robot.loadConfig(configText(false, {}, {}).c_str()));
    queueWholePose(robot);
    robot.step(0.01f);
    const ordered_json record = ordered_json::parse(serialized(robot, true));
    const ordered_json& poses = record["link_poses"];
    ASSERT_EQ(poses.size(), 59u);
    int bone = 0;
    for (const auto& [name, pose] : poses.items()) {
        ASSERT_EQ(name, oru::kAvatarBoneNames[bone]);
        ASSERT_EQ(pose.size(), 7u) << name;
        const SdkPose sdk = sdkPoseOf(bone);
        // Positions are reordered as (z, x, y) and scaled from cm to metres; for bone 2, (3, −3.5,
        // 12) cm becomes [0.12, 0.03, −0.035].
        EXPECT_FLOAT_EQ(asFloat(pose[0]), sdk.positionCm[2] * 0.01f) << name;
        EXPECT_FLOAT_EQ(asFloat(pose[1]), sdk.positionCm[0] * 0.01f) << name;
        EXPECT_FLOAT_EQ(asFloat(pose[2]), sdk.positionCm[1] * 0.01f) << name;
        // The step rebuilds the thighs' and forearms' local rotations from the pose; the
        // record writes what the step left, in its own convention.
        const bool rebuiltByStep = bone == oru::bone::RightUpLeg || bone == oru::bone::LeftUpLeg ||
                                   bone == oru::bone::RightForeArm || bone == oru::bone::LeftForeArm;
        if (rebuiltByStep) {
            const glm::quat& stored = robot.state().localRotation[bone];
            EXPECT_EQ(asFloat(pose[3]), -stored.x) << name;
            EXPECT_EQ(asFloat(pose[4]), stored.y) << name;
            EXPECT_EQ(asFloat(pose[5]), -stored.z) << name;
            EXPECT_EQ(asFloat(pose[6]), stored.w) << name;
        } else {
            // Bones the step leaves alone keep the queued rotation, reordered as (z, x, y) with w
            // last and no sign change.
            EXPECT_EQ(asFloat(pose[3]), sdk.rotation[2]) << name;
            EXPECT_EQ(asFloat(pose[4]), sdk.rotation[0]) << name;
            EXPECT_EQ(asFloat(pose[5]), sdk.rotation[1]) << name;
            EXPECT_EQ(asFloat(pose[6]), sdk.rotation[3]) << name;
        }
        ++bone;
    }
    EXPECT_EQ(bone, 59);
}

TEST(FrameRecord, RootPoseIsWrittenInRecordConventionWithShortestNumbers) {
    Robot robot;
    // The stored quaternion is built as (w, x, y, z) = (0.5, 0.1, −0.7, 0.25).
    const glm::quat stored(0.5f, 0.1f, -0.7f, 0.25f);  // w, x, y, z
    robot.setRootPose(glm::vec3(0.01f, 1.0f, 0.1f), stored);
    const std::string compact = serialized(robot, true);
    // The record negates x and z and keeps y and w, giving −0.1, −0.7, −0.25, 0.5. The long
    // decimals are the float values widened to double and printed with the fewest digits that read
    // back exactly, so 0.01f prints as 0.009999999776482582.
    EXPECT_NE(compact.find(R"("root_pos_x":0.009999999776482582,"root_pos_y":1.0,"root_pos_z":0.10000000149011612,)"
                           R"("root_rot_x":-0.10000000149011612,"root_rot_y":-0.699999988079071,"root_rot_z":-0.25,"root_rot_w":0.5,)"),
              std::string::npos)
        << compact.substr(0, 300);
    const std::string indented = serialized(robot, false);
    EXPECT_NE(indented.find("    \"root_pos_x\": 0.009999999776482582,\n"), std::string::npos);

    // The record agrees with the Robot's own accessor.
    float x = 0, y = 0, z = 0, w = 0;
    robot.rootRotation(x, y, z, w);
    const ordered_json record = ordered_json::parse(compact);
    EXPECT_EQ(asFloat(record["root_rot_x"]), x);
    EXPECT_EQ(asFloat(record["root_rot_y"]), y);
    EXPECT_EQ(asFloat(record["root_rot_z"]), z);
    EXPECT_EQ(asFloat(record["root_rot_w"]), w);
}

TEST(FrameRecord, TimestampAndTimeStepComeFromTheLastMeasuredStep) {
    // The injected clock returns `nowNs`, so time moves only when the test advances it.
    std::int64_t nowNs = 5'000'000'000;
    Robot robot([&nowNs] { return nowNs; });
    ASSERT_TRUE(robot.loadConfig(configText(false, {}, {}).c_str()));
    queueWholePose(robot);
    // The step is passed 0 s, but 3.25 s pass on the clock between construction and the step.
    nowNs += 3'250'000'000;
    robot.step(0.0f);
    const std::string text = serialized(robot, true);
    // The timestamp splits the 3.25 s into whole seconds and nanoseconds, [3, 250000000];
    // `delta_time` carries the measured 3.25 s, not the 0 s that was passed in.
    EXPECT_NE(text.find(R"({"sn":"xxxx","timestamp":[3,250000000],"delta_time":)"), std::string::npos) << text.substr(0, 120);
    const ordered_json record = ordered_json::parse(text);
    EXPECT_EQ(asFloat(record["delta_time"]), robot.state().timeStepS);
    EXPECT_NEAR(record["delta_time"].get<double>(), 3.25, 1e-5);
}

TEST(FrameRecord, NonFiniteNumbersAreWrittenAsNull) {
    Robot robot;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN and both infinities reach the position, and NaN reaches the rotation's x; the rotation's
    // w stays a finite 1.
    robot.setRootPose(glm::vec3(nan, inf, -inf), glm::quat(1.0f, nan, 0.0f, 0.0f));
    for (const bool compact : {true, false}) {
        const ordered_json record = ordered_json::parse(serialized(robot, compact));
        EXPECT_TRUE(record["root_pos_x"].is_null());
        EXPECT_TRUE(record["root_pos_y"].is_null());
        EXPECT_TRUE(record["root_pos_z"].is_null());
        EXPECT_TRUE(record["root_rot_x"].is_null());
        // Only the non-finite members turn into null; a finite neighbour in the same record keeps
        // its number in both forms.
        EXPECT_EQ(record["root_rot_w"].get<double>(), 1.0);
    }
}
