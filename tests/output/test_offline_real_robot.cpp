// Takes brought onto the demo robot as a real robot would need them: shoulders that pass the
// arm-out-sideways pose without being thrown round, takes in other units, the root scaled to
// the robot's legs, and a start from the first pose.
#include "output/FrameRecord.h"
#include "output/OfflineRetarget.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/RootScale.h"
#include "robot/UrdfForwardKinematics.h"
#include "robot/UrdfReader.h"

#include "output/test_offline_takes.h"

#include "engine/src/core/FileUtil.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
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
    std::vector<std::array<float, 4>> rootRotation; // record convention, (x, y, z, w)
};

Motion retarget(const std::string& take, const std::string& configText, const oru::TakeOptions& options = {}) {
    Motion motion;
    const oru::OfflineRecordSink sink = [&](const oru::Robot& robot, int64_t, double, std::string&) {
        motion.joints.push_back(robot.activeJointPositions());
        std::array<float, 3> root{};
        robot.rootPosition(root[0], root[1], root[2]);
        motion.root.push_back(root);
        std::array<float, 4> rotation{};
        robot.rootRotation(rotation[0], rotation[1], rotation[2], rotation[3]);
        motion.rootRotation.push_back(rotation);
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

// A performer walking forward at 0.8 m/s, 0.5 s per step: while one foot is planted the other
// swings 80 cm ahead, lifted 5 cm. A performer's planted foot is never quite still (the heel
// rolls, the capture slips): here it creeps forward at 4 cm/s. The legs reach their ankles by
// two-bone inverse kinematics in the sagittal plane, the feet stay flat.
struct Walk {
    static constexpr double kSpeedCmS = 80.0;
    static constexpr double kStepS = 0.5;
    static constexpr double kCreepCmS = 4.0;
    static constexpr double kHipsHeightCm = 92.0;

    // Forward position (cm) of a foot's ankle at time t, and whether it is planted. The left
    // foot is planted in even steps, the right one in odd steps.
    static double footZ(bool left, double t, bool& planted, double& liftCm) {
        const int step = int(std::floor(t / kStepS));
        const double phase = t / kStepS - step; // 0..1 within the step
        planted = (step % 2 == 0) == left;
        // A foot is put down at the hips' position + 20 cm at the start of its stance.
        const int stanceStep = planted ? step : step - 1; // the stance it comes from (or is in)
        const double downAt = stanceStep * kStepS;
        const double down = kSpeedCmS * downAt + 20.0;
        liftCm = 0.0;
        if (planted)
            return down + kCreepCmS * (t - downAt);
        const double lifted = down + kCreepCmS * kStepS;              // where it left the ground
        const double next = kSpeedCmS * (downAt + 2 * kStepS) + 20.0; // where it lands
        liftCm = 5.0 * std::sin(kPi * phase);
        return lifted + (next - lifted) * (0.5 - 0.5 * std::cos(kPi * phase));
    }
};

std::vector<TakeFrame> walking(int frameCount, std::vector<std::array<bool, 2>>& plantedFeet,
                               std::vector<std::array<double, 2>>& footZCm) {
    std::vector<TakeFrame> frames(static_cast<std::size_t>(frameCount));
    for (int k = 0; k < frameCount; ++k) {
        const double t = k * kFrameTimeS;
        const double hipsZ = Walk::kSpeedCmS * t;
        TakeFrame& frame = frames[std::size_t(k)];
        frame.setHipsPosition(0.0, Walk::kHipsHeightCm, hipsZ);
        std::array<bool, 2> planted{};
        std::array<double, 2> z{};
        for (const bool left : {true, false}) {
            double liftCm = 0.0;
            bool footPlanted = false;
            const double footZ = Walk::footZ(left, t, footPlanted, liftCm);
            // Hip joint 4 cm below the hips; the ankle stands 8 cm above the floor at rest.
            const double dy = (8.0 + liftCm) - (Walk::kHipsHeightCm - 4.0);
            const double dz = footZ - hipsZ;
            const double reach = std::min(std::hypot(dy, dz), 83.9);
            const double toward = std::atan2(dz, -dy);            // from straight down toward +Z
            const double bend = std::acos(reach / (2.0 * 42.0));  // thigh ahead of the line
            const double deg = 180.0 / kPi;
            // A turn about +X takes -Y toward -Z: a leg swung forward turns negatively.
            frame.setRotation(left ? oru::bone::LeftUpLeg : oru::bone::RightUpLeg, 0.0, -(toward + bend) * deg, 0.0);
            frame.setRotation(left ? oru::bone::LeftLeg : oru::bone::RightLeg, 0.0, 2.0 * bend * deg, 0.0);
            frame.setRotation(left ? oru::bone::LeftFoot : oru::bone::RightFoot, 0.0, (toward - bend) * deg, 0.0);
            planted[left ? 0 : 1] = footPlanted;
            z[left ? 0 : 1] = footZ;
        }
        plantedFeet.push_back(planted);
        footZCm.push_back(z);
    }
    return frames;
}

// The robot's ankles in the world, by the demo robot's own forward kinematics: the root pose
// of the record (its axes are the robot's: X forward, Y left, Z up) carrying the description's
// bodies posed with the record's joint positions.
std::vector<std::array<glm::dvec3, 2>> robotAnkles(const Motion& motion, const oru::UrdfModel& model) {
    const int feet[2] = {model.findBody("left_foot"), model.findBody("right_foot")};
    std::vector<std::array<glm::dvec3, 2>> ankles;
    for (std::size_t k = 0; k < motion.joints.size(); ++k) {
        const std::map<std::string, float>& joints = motion.joints[k];
        const std::vector<oru::UrdfBodyPose> poses = oru::urdfBodyPoses(model, [&](std::string_view name) {
            const auto it = joints.find(std::string(name));
            return it == joints.end() ? 0.0 : double(it->second);
        });
        const auto& r = motion.rootRotation[k];
        const glm::dquat root(r[3], r[0], r[1], r[2]);
        const glm::dvec3 rootPosition(motion.root[k][0], motion.root[k][1], motion.root[k][2]);
        std::array<glm::dvec3, 2> ankle;
        for (int side = 0; side < 2; ++side)
            ankle[std::size_t(side)] = rootPosition + root * poses[std::size_t(feet[side])].positionM;
        ankles.push_back(ankle);
    }
    return ankles;
}

// A performer taller than the robot (legs 0.885 m hips to feet, the robot's 0.76 m hip to
// ankle): with the root scaled by the legs' ratio the robot's planted feet slide no faster
// than 1.5 times the performer's planted feet, scaled alike. Without it the root outruns the
// robot's shorter legs and the planted feet slide several times as fast.
TEST(RealRobotTakes, RootScaleAutoKeepsTheRobotsPlantedFeetFromSliding) {
    std::vector<std::array<bool, 2>> planted;
    std::vector<std::array<double, 2>> performerFootZ;
    const int frameCount = 300; // 5 s, ten steps
    const std::string take = takeText(walking(frameCount, planted, performerFootZ));

    oru::UrdfModel model;
    std::string error;
    ASSERT_TRUE(oru::readUrdfFile(kDemoProject / "vornix_demo_humanoid.urdf", model, error)) << error;
    oru::RetargetConfig config;
    ASSERT_TRUE(oru::readRetargetConfig(demoConfigText(), config, error)) << error;
    const double robotLegM = oru::robotLegLengthM(config, model, error);
    ASSERT_NEAR(robotLegM, 0.76, 1e-9) << error;

    // The mean horizontal speed (m/s) of planted feet, robot and performer, over the frames
    // well inside a stance (two frames from either end), after the first step.
    const auto plantedSpeeds = [&](const Motion& motion) {
        const std::vector<std::array<glm::dvec3, 2>> ankles = robotAnkles(motion, model);
        double robotSum = 0.0, performerSum = 0.0;
        int count = 0;
        for (int k = 30; k + 3 < frameCount; ++k) {
            for (std::size_t side = 0; side < 2; ++side) {
                bool inside = true;
                for (int j = k - 3; j <= k + 3; ++j)
                    inside = inside && planted[std::size_t(j)][side];
                if (!inside)
                    continue;
                const glm::dvec3 step = ankles[std::size_t(k)][side] - ankles[std::size_t(k - 1)][side];
                robotSum += std::hypot(step.x, step.y) / kFrameTimeS;
                performerSum +=
                    std::abs(performerFootZ[std::size_t(k)][side] - performerFootZ[std::size_t(k - 1)][side]) / 100.0 /
                    kFrameTimeS;
                ++count;
            }
        }
        EXPECT_GT(count, 100);
        return std::pair<double, double>(robotSum / count, performerSum / count);
    };

    oru::TakeOptions options;
    options.fromFirstPose = true;
    options.automaticRootScale = true;
    options.robotLegM = robotLegM;
    const Motion scaled = retarget(take, demoConfigText(), options);
    ASSERT_TRUE(scaled.result.ok) << scaled.result.error;
    ASSERT_EQ(scaled.joints.size(), std::size_t(frameCount));
    const double scale = scaled.result.rootScale;
    EXPECT_NEAR(scale, 0.76 / (std::hypot(9.0, 88.0) / 100.0), 1e-6);
    const auto [robotSpeed, performerSpeed] = plantedSpeeds(scaled);
    EXPECT_NEAR(performerSpeed, Walk::kCreepCmS / 100.0, 1e-9);
    EXPECT_LE(robotSpeed, 1.5 * scale * performerSpeed);

    // The same take without the root scale: the robot's feet slide.
    options.automaticRootScale = false;
    const Motion unscaled = retarget(take, demoConfigText(), options);
    ASSERT_TRUE(unscaled.result.ok) << unscaled.result.error;
    const double unscaledSpeed = plantedSpeeds(unscaled).first;
    EXPECT_GT(unscaledSpeed, 2.0 * scale * performerSpeed);
    std::printf("planted feet: performer %.4f m/s (scaled %.4f), robot %.4f m/s with the root scale %.4f, "
                "%.4f m/s without\n", performerSpeed, scale * performerSpeed, robotSpeed, scale, unscaledSpeed);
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
