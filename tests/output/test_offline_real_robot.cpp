// Takes brought onto the demo robot as a real robot would need them: shoulders that pass the
// arm-out-sideways pose without being thrown round, takes in other units, the root scaled to
// the robot's legs, and a start from the first pose.
#include "output/FrameRecord.h"
#include "output/OfflineRetarget.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/RootScale.h"

#include "output/test_offline_takes.h"

#include "engine/src/core/FileUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;
using oru::test::TakeFrame;
using oru::test::takeText;

const std::filesystem::path kDemoProject = VORNIX_DEMO_PROJECT_DIR;
constexpr double kFrameTimeS = 1.0 / 60.0;
constexpr double kPi = 3.141592653589793;

std::string demoConfigText() {
    return ilx::readTextFile(kDemoProject / "retarget.json");
}

// Every record's joint positions and root, in frame order.
struct Motion {
    oru::OfflineTakeResult result;
    std::vector<std::map<std::string, float>> joints;
    std::vector<std::array<float, 3>> root;
};

Motion retarget(const std::string& take, const std::string& configText, const oru::TakeOptions& options = {}) {
    Motion motion;
    const oru::OfflineRecordSink sink = [&](const oru::Robot& robot, int64_t, double, std::string&) {
        motion.joints.push_back(robot.activeJointPositions());
        std::array<float, 3> root{};
        robot.rootPosition(root[0], root[1], root[2]);
        motion.root.push_back(root);
        return true;
    };
    motion.result = oru::retargetBvhText(take, configText, {}, sink, nullptr, options);
    return motion;
}

// Both arms raised sideways from hanging to 80 degrees above level and lowered again, four
// times, in 2 s each way; a performer's arm is never quite in the frontal plane, so each
// swings a few degrees forward or back, drifting as the take goes on (the right one through
// the frontal plane itself).
struct ArmRaise {
    double abductionDeg;    // 0 level, -80 hanging, +80 up
    double leftForwardDeg;  // the left arm's swing in front of the frontal plane
    double rightForwardDeg;
};

ArmRaise armRaiseAt(double t) {
    const double raise = 0.5 - 0.5 * std::cos(2.0 * kPi * t / 4.0); // 0 hanging, 1 up
    return {-80.0 + 160.0 * raise, 4.0 + 3.0 * std::sin(0.7 * t), 2.0 + 5.0 * std::sin(0.5 * t)};
}

constexpr int kArmRaiseFrames = 960; // 16 s

std::vector<TakeFrame> armRaises() {
    std::vector<TakeFrame> frames;
    for (int k = 0; k < kArmRaiseFrames; ++k) {
        const ArmRaise arm = armRaiseAt(k * kFrameTimeS);
        TakeFrame frame;
        // Arm channels Z, X, Y: L = Rz(raise) Rx(0) Ry(swing); the left arm lies along +X, the
        // right along -X, Z is forward.
        frame.setRotation(oru::bone::LeftArm, arm.abductionDeg, 0.0, -arm.leftForwardDeg);
        frame.setRotation(oru::bone::RightArm, -arm.abductionDeg, 0.0, arm.rightForwardDeg);
        frames.push_back(frame);
    }
    return frames;
}

// How far (degrees) an upper arm raised by `abductionDeg` and swung `forwardDeg` points from
// straight out sideways and level: the pose where a pitch-roll-yaw shoulder's pitch and yaw
// axes line up.
double degreesFromSingularPose(double abductionDeg, double forwardDeg) {
    const double c = std::cos(abductionDeg * kPi / 180.0) * std::cos(forwardDeg * kPi / 180.0);
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
}

struct ShoulderJoint {
    const char* name;
    bool left;
};
const ShoulderJoint kShoulderJoints[] = {
    {"left_shoulder_pitch_joint", true},   {"left_shoulder_roll_joint", true},
    {"left_shoulder_yaw_joint", true},     {"right_shoulder_pitch_joint", false},
    {"right_shoulder_roll_joint", false},  {"right_shoulder_yaw_joint", false},
};

// A shoulder with pitch, roll and yaw joints must turn pitch and yaw fast while the arm passes
// close to straight out sideways (their axes line up there): a slew at the speed limit then is
// the performer's motion. Anywhere else it is not: the decomposition switching to the other
// angle triple swings pitch and yaw by half a turn while the arm barely moves (the arm thrown
// across the body), which is what the joints must never do.
TEST(RealRobotTakes, ArmsRaisedSidewaysRunTheShouldersAtTheirSpeedLimitOnlyNearTheSingularPose) {
    oru::RetargetConfig config;
    std::string error;
    ASSERT_TRUE(oru::readRetargetConfig(demoConfigText(), config, error)) << error;
    std::map<std::string, float> maxSpeed;
    for (const oru::JointMapping& mapping : config.retargetJoints)
        maxSpeed[mapping.retargetJoint] = mapping.maxSpeed;

    oru::TakeOptions options;
    options.fromFirstPose = true; // no ramp up from zero at the start
    const Motion motion = retarget(takeText(armRaises()), demoConfigText(), options);
    ASSERT_TRUE(motion.result.ok) << motion.result.error;
    ASSERT_EQ(motion.joints.size(), std::size_t(kArmRaiseFrames));

    // A slew started near the singular pose may take up to half a turn at the speed limit.
    const int slewFrames = int(std::ceil(kPi / 12.0 / kFrameTimeS));
    constexpr double kNearSingularDeg = 12.0;
    int limitedNearSingular = 0;
    for (const ShoulderJoint& joint : kShoulderJoints) {
        SCOPED_TRACE(joint.name);
        for (int k = 1; k < kArmRaiseFrames; ++k) {
            const float speed = std::abs(motion.joints[std::size_t(k)].at(joint.name) -
                                         motion.joints[std::size_t(k - 1)].at(joint.name)) /
                                float(kFrameTimeS);
            if (speed < 0.999f * maxSpeed.at(joint.name))
                continue;
            double closestDeg = 180.0;
            for (int j = std::max(0, k - slewFrames); j <= k; ++j) {
                const ArmRaise arm = armRaiseAt(j * kFrameTimeS);
                closestDeg = std::min(closestDeg, degreesFromSingularPose(arm.abductionDeg, joint.left ? arm.leftForwardDeg : arm.rightForwardDeg));
            }
            ASSERT_LT(closestDeg, kNearSingularDeg) << "speed-limited at frame " << k << ", the arm "
                                                    << closestDeg << " degrees from the singular pose";
            ++limitedNearSingular;
        }
    }
    // The take does pass close enough to need fast shoulders there.
    EXPECT_GT(limitedNearSingular, 0);
}

} // namespace
