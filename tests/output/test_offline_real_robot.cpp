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
    // Near the singular pose pitch and yaw turn at up to twice the arm's own rate over the sine
    // of its distance from it: with the arm at its fastest (160 degrees * pi / 4 per second)
    // they reach the 12 rad/s limit within asin(2 * 2.19 / 12) = 21 degrees of the pose.
    const double armRadPerS = 160.0 * kPi / 180.0 * kPi / 4.0;
    const double kNearSingularDeg = std::asin(2.0 * armRadPerS / 12.0) * 180.0 / kPi;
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

// A take whose lengths are in another unit: every OFFSET and the hips' positions multiplied by
// `unitsPerCentimetre`; the angles stay.
std::string takeInUnit(const std::vector<TakeFrame>& framesCm, double unitsPerCentimetre) {
    std::string header = oru::test::takeHeader("0.0166667", framesCm.size());
    std::string scaled;
    std::size_t pos = 0;
    while (pos < header.size()) {
        const std::size_t end = header.find('\n', pos);
        std::string line = header.substr(pos, end - pos);
        const std::size_t offset = line.find("OFFSET ");
        if (offset != std::string::npos) {
            std::string rest = line.substr(offset + 7);
            std::string numbers;
            for (int i = 0; i < 3; ++i) {
                std::size_t used = 0;
                const double value = std::stod(rest, &used);
                rest = rest.substr(used);
                numbers += (i ? " " : "") + oru::test::numberText(value * unitsPerCentimetre);
            }
            line = line.substr(0, offset + 7) + numbers;
        }
        scaled += line + "\n";
        pos = end + 1;
    }
    for (TakeFrame frame : framesCm) {
        const auto& v = frame.values();
        frame.setHipsPosition(v[0] * unitsPerCentimetre, v[1] * unitsPerCentimetre, v[2] * unitsPerCentimetre);
        scaled += oru::test::frameLine(frame);
    }
    return scaled;
}

// A walk forward with the hips swaying: the root moves in all three directions.
std::vector<TakeFrame> walkingHips() {
    std::vector<TakeFrame> frames(120);
    for (std::size_t k = 0; k < frames.size(); ++k) {
        const double t = double(k) * kFrameTimeS;
        frames[k].setHipsPosition(3.0 * std::sin(4.0 * t), 96.0 - 2.0 * std::sin(8.0 * t), 60.0 * t);
        frames[k].setRotation(oru::bone::LeftUpLeg, 0.0, 20.0 * std::sin(4.0 * t), 0.0);
    }
    return frames;
}

TEST(RealRobotTakes, UnitAutoFindsTheTakesUnitAndTheRobotMovesTheSameInEach) {
    const Motion reference = retarget(takeText(walkingHips()), demoConfigText());
    ASSERT_TRUE(reference.result.ok) << reference.result.error;
    const struct {
        double unitsPerCentimetre;
        const char* unit;
    } cases[] = {{1.0, "cm"}, {0.01, "m"}, {1.0 / 2.54, "in"}, {10.0, "mm"}, {0.45 / 2.54, "1/0.45 in"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        oru::TakeOptions options;
        options.unit = oru::LengthUnit::Auto;
        const Motion motion = retarget(takeInUnit(walkingHips(), c.unitsPerCentimetre), demoConfigText(), options);
        ASSERT_TRUE(motion.result.ok) << motion.result.error;
        EXPECT_EQ(motion.result.unit.name, c.unit);
        EXPECT_NEAR(motion.result.restLegM, std::hypot(9.0, 88.0) / 100.0, 1e-6);
        ASSERT_EQ(motion.result.notes.size(), 1u);
        ASSERT_EQ(motion.root.size(), reference.root.size());
        for (std::size_t k = 0; k < motion.root.size(); ++k)
            for (int i = 0; i < 3; ++i)
                ASSERT_NEAR(motion.root[k][std::size_t(i)], reference.root[k][std::size_t(i)], 2e-5f) << "frame " << k;
    }
    // Read as the default centimetres, a take in metres puts the robot 0.96 m lower.
    const Motion asCentimetres = retarget(takeInUnit(walkingHips(), 0.01), demoConfigText());
    ASSERT_TRUE(asCentimetres.result.ok);
    EXPECT_NEAR(asCentimetres.root[0][2], 0.0096f, 1e-6f);
    EXPECT_TRUE(asCentimetres.result.notes.empty());
}

// The root scaled by the robot's leg over the take's: the robot's hips start at the scaled
// height above the same ground point and travel the scaled distance; rotations are the same.
TEST(RealRobotTakes, RootScaleAutoScalesTheRootAboutTheFirstFramesGroundPoint) {
    const Motion unscaled = retarget(takeText(walkingHips()), demoConfigText());
    oru::TakeOptions options;
    options.automaticRootScale = true;
    options.robotLegM = 0.76;
    const Motion scaled = retarget(takeText(walkingHips()), demoConfigText(), options);
    ASSERT_TRUE(scaled.result.ok) << scaled.result.error;
    const double scale = 0.76 / (std::hypot(9.0, 88.0) / 100.0);
    EXPECT_NEAR(scaled.result.rootScale, scale, 1e-6);
    ASSERT_EQ(scaled.root.size(), unscaled.root.size());
    const std::array<float, 3> ground{unscaled.root[0][0], unscaled.root[0][1], 0.0f};
    for (std::size_t k = 0; k < scaled.root.size(); ++k)
        for (std::size_t i = 0; i < 3; ++i)
            ASSERT_NEAR(scaled.root[k][i], ground[i] + scale * (unscaled.root[k][i] - ground[i]), 1e-5) << k;
    EXPECT_EQ(scaled.joints, unscaled.joints);

    // Without legs to measure, auto refuses the take.
    options.robotLegM = 0.0;
    EXPECT_FALSE(retarget(takeText(walkingHips()), demoConfigText(), options).result.ok);
}

// From the first pose: the first record is the first frame's own solved pose, not a ramp up
// from zero; later records keep the speed limits.
TEST(RealRobotTakes, FromFirstPoseStartsAtTheFirstFramesPose) {
    std::vector<TakeFrame> frames(30);
    for (TakeFrame& frame : frames)
        frame.setRotation(oru::bone::LeftForeArm, 0.0, 0.0, -100.0); // a bent elbow throughout
    oru::TakeOptions options;
    options.fromFirstPose = true;
    const Motion ramped = retarget(takeText(frames), demoConfigText());
    const Motion started = retarget(takeText(frames), demoConfigText(), options);
    ASSERT_TRUE(ramped.result.ok && started.result.ok);
    const char* elbow = "left_elbow_joint";
    // Live-like: 12 rad/s for three steps of 1/60 s at most.
    EXPECT_LE(std::abs(ramped.joints[0].at(elbow)), 3 * 12.0f / 60.0f + 1e-5f);
    EXPECT_NEAR(started.joints[0].at(elbow), ramped.joints.back().at(elbow), 1e-6f);
    for (std::size_t k = 0; k < started.joints.size(); ++k)
        EXPECT_EQ(started.joints[k], started.joints[0]) << k;
}

} // namespace
