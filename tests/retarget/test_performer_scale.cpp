/*
 * Tests how the performer's scale reaches the robot. A rest leg length picks the unit of the
 * incoming positions, and the frame's positions are then converted to centimetres. The robot's leg
 * comes from `legLength` or from the URDF, and its ratio to the performer's leg gives the
 * automatic root scale. The scale is saved in retarget.json, and the root position is scaled about
 * the first step's ground point, both directly and through a `Robot`.
 */
#include "retarget/LengthUnit.h"
#include "retarget/RetargetConfig.h"
#include "retarget/Robot.h"
#include "retarget/RootScale.h"

#include "engine/src/core/FileUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace oru {
namespace {

// Root of the demo project whose retarget.json and URDF the robot leg test reads.
const std::filesystem::path kDemoProject = VORNIX_DEMO_PROJECT_DIR;

TEST(LengthUnit, NamesParseAndEverythingElseIsRefused) {
    const std::pair<const char*, LengthUnit> known[] = {
        {"cm", LengthUnit::Centimetre}, {"m", LengthUnit::Metre}, {"mm", LengthUnit::Millimetre},
        {"in", LengthUnit::Inch},       {"auto", LengthUnit::Auto},
    };
    for (const auto& [text, unit] : known) {
        // Seeded with a value other than each refused text's, so a failed parse that wrote
        // anything would show.
        LengthUnit parsed = LengthUnit::Metre;
        EXPECT_TRUE(parseLengthUnit(text, parsed)) << text;
        EXPECT_EQ(parsed, unit) << text;
        EXPECT_EQ(lengthUnitName(unit), text);
    }
    // Matching is exact: case, spelling and surrounding spaces all count.
    for (const char* bad : {"", "CM", "inch", "km", " cm", "auto "}) {
        LengthUnit parsed = LengthUnit::Metre;
        EXPECT_FALSE(parseLengthUnit(bad, parsed)) << bad;
        EXPECT_EQ(parsed, LengthUnit::Metre);
    }
    EXPECT_DOUBLE_EQ(positionUnit(LengthUnit::Inch).metresPerUnit, 0.0254);
}

// The same rest leg of 0.885 m written in each unit, a short and a tall performer, and the
// corpus unit of 1/0.45 inch (hips at about 18 units, leg about 16).
TEST(LengthUnit, DetectionFindsTheUnitThatMakesAHumanLeg) {
    const struct {
        double legInUnits;
        const char* unit;
    } cases[] = {
        {88.5, "cm"}, {0.885, "m"}, {885.0, "mm"}, {34.8, "in"}, {15.7, "1/0.45 in"},
        {62.0, "cm"}, {110.0, "cm"}, {0.62, "m"}, {1.1, "m"}, {26.0, "in"}, {43.0, "in"},
    };
    for (const auto& c : cases) {
        // For example, 15.7 units at 0.0254 / 0.45 m each is about 0.886 m, and 34.8 in is about
        // 0.884 m; both fall on a human leg.
        const PositionUnit unit = detectPositionUnit(c.legInUnits);
        EXPECT_EQ(unit.name, c.unit) << c.legInUnits;
    }
    EXPECT_NEAR(detectPositionUnit(15.7).metresPerUnit, 0.0254 / 0.45, 1e-12);
    // No legs: the intake's own centimetres.
    EXPECT_EQ(detectPositionUnit(0.0).name, "cm");
    // Zero and NaN legs both fall back to centimetres.
    EXPECT_EQ(detectPositionUnit(std::nan("")).name, "cm");
}

TEST(LengthUnit, RestLegIsHipsToFeetAveragedOverThePresentLegs) {
    // The bundled clips' legs: hip joint 9 cm aside and 4 cm down, thigh and shin 42 cm.
    const std::array<glm::dvec3, 3> left{glm::dvec3(9, -4, 0), glm::dvec3(0, -42, 0), glm::dvec3(0, -42, 0)};
    const std::array<glm::dvec3, 3> right{glm::dvec3(-9, -4, 0), glm::dvec3(0, -40, 0), glm::dvec3(0, -40, 0)};
    const std::array<glm::dvec3, 3> none{};
    // Left: (9, -4) + (0, -42) + (0, -42) sums to (9, -88). Right: (-9, -84). The result is the
    // mean of the two lengths.
    EXPECT_NEAR(restLegLength(left, right), (std::hypot(9.0, 88.0) + std::hypot(9.0, 84.0)) / 2.0, 1e-9);
    // With one side all zeros, only the other leg counts, so there is no halving.
    EXPECT_NEAR(restLegLength(none, left), std::hypot(9.0, 88.0), 1e-9);
    // With no legs, the result is 0, which detection maps to centimetres.
    EXPECT_EQ(restLegLength(none, none), 0.0);

    AvatarFrameRecord frame;
    frame.present[bone::LeftUpLeg] = frame.present[bone::LeftLeg] = frame.present[bone::LeftFoot] = true;
    frame.joints[bone::LeftUpLeg].localPositionCm = {9.0f, -4.0f, 0.0f};
    frame.joints[bone::LeftLeg].localPositionCm = {0.0f, -42.0f, 0.0f};
    frame.joints[bone::LeftFoot].localPositionCm = {0.0f, -42.0f, 0.0f};
    // Only the left leg is flagged present. Positions are stored as floats, hence the looser
    // tolerance.
    EXPECT_NEAR(restLegLength(frame), std::hypot(9.0, 88.0), 1e-5);
}

TEST(LengthUnit, ConversionScalesEveryPositionAndLeavesCentimetresAlone) {
    AvatarFrameRecord frame;
    frame.joints[bone::Hips].globalPositionCm = {0.1f, 0.95f, -0.3f};
    frame.joints[bone::LeftLeg].localPositionCm = {0.0f, -0.42f, 0.0f};
    frame.joints[bone::LeftLeg].localRotation = {0.1f, 0.2f, 0.3f, 0.9f};
    AvatarFrameRecord inCentimetres = frame;
    // A scale of 0.01 metres per unit is already centimetres, so the frame must stay byte for byte
    // identical.
    convertPositionsToCentimetres(inCentimetres, 0.01);
    EXPECT_EQ(std::memcmp(&inCentimetres, &frame, sizeof frame), 0);

    // Metres to centimetres multiplies by 100: 0.95 becomes 95 and -0.3 becomes -30. The rotation
    // is not a position and stays.
    convertPositionsToCentimetres(frame, 1.0);
    EXPECT_FLOAT_EQ(frame.joints[bone::Hips].globalPositionCm[1], 95.0f);
    EXPECT_FLOAT_EQ(frame.joints[bone::Hips].globalPositionCm[2], -30.0f);
    EXPECT_FLOAT_EQ(frame.joints[bone::LeftLeg].localPositionCm[1], -42.0f);
    EXPECT_EQ(frame.joints[bone::LeftLeg].localRotation, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.9f}));
}

TEST(RootScale, RobotLegFromTheDescriptionOrTheProjectsLegLength) {
    RetargetConfig config;
    std::string error;
    // `ASSERT` stops the test here, so later checks never run on an unread config.
    ASSERT_TRUE(readRetargetConfig(ilx::readTextFile(kDemoProject / "retarget.json"), config, error)) << error;
    const std::string urdf = ilx::readTextFile(kDemoProject / "vornix_demo_humanoid.urdf");
    // Hip yaw joint to ankle pitch joint: thigh and shin of 0.38 m each.
    EXPECT_NEAR(robotLegLengthM(config, urdf, error), 0.76, 1e-9) << error;

    RetargetConfig withLegLength = config;
    withLegLength.legLength = 0.7f;
    // An explicit `legLength` wins; the unreadable description is never needed.
    EXPECT_FLOAT_EQ(float(robotLegLengthM(withLegLength, "not a description", error)), 0.7f);

    // Cleared so the search sees only this call's message.
    error.clear();
    EXPECT_EQ(robotLegLengthM(config, "<robot", error), 0.0);
    EXPECT_NE(error.find("cannot be read"), std::string::npos) << error;
    RetargetConfig unmapped = config;
    unmapped.retargetJoints.clear();
    error.clear();
    // With no joint mapping, no leg can be measured, and the error points to `legLength` instead.
    EXPECT_EQ(robotLegLengthM(unmapped, urdf, error), 0.0);
    EXPECT_NE(error.find("legLength"), std::string::npos) << error;
}

TEST(RootScale, ParsingAndTheAutomaticRatio) {
    // Both outputs start away from the results the parses should give.
    double scale = 7.0;
    bool automatic = true;
    EXPECT_TRUE(parseRootScale("0.8", scale, automatic));
    EXPECT_EQ(scale, 0.8);
    EXPECT_FALSE(automatic);
    EXPECT_TRUE(parseRootScale("auto", scale, automatic));
    EXPECT_TRUE(automatic);
    // Refused: empty, zero, negative, non-finite, far too large, trailing text, wrong case and
    // comma decimals.
    for (const char* bad : {"", "0", "-1", "nan", "inf", "1e9", "0.8x", "Auto", "1,5"})
        EXPECT_FALSE(parseRootScale(bad, scale, automatic)) << bad;
    // 0.76 m robot leg / 0.95 m performer leg = 0.8.
    EXPECT_DOUBLE_EQ(automaticRootScale(0.76, 0.95), 0.8);
    // A zero on either side gives 0 rather than a division result.
    EXPECT_EQ(automaticRootScale(0.76, 0.0), 0.0);
    EXPECT_EQ(automaticRootScale(0.0, 0.9), 0.0);
}

TEST(RootScale, WrittenToRetargetJsonOnlyWhenNotOne) {
    RetargetConfig config;
    EXPECT_EQ(writeRetargetConfig(config).find("rootScale"), std::string::npos);
    config.rootScale = 0.8f;
    const std::string text = writeRetargetConfig(config);
    // 0.8f widened to double prints as 0.800000011920929.
    EXPECT_NE(text.find("\"rootScale\": 0.800000011920929"), std::string::npos) << text;
    RetargetConfig read;
    std::string error;
    ASSERT_TRUE(readRetargetConfig(text, read, error)) << error;
    EXPECT_EQ(read.rootScale, 0.8f);
    for (const char* bad : {"{\"rootScale\": 0}", "{\"rootScale\": -0.5}", "{\"rootScale\": \"big\"}"}) {
        EXPECT_FALSE(readRetargetConfig(bad, read, error)) << bad;
        EXPECT_NE(error.find("rootScale"), std::string::npos) << error;
    }
}

// The root scales about the ground point of the first step: height from the floor, travel from
// where the take began; the rotation is left alone, and a scale of 1 changes nothing.
TEST(RootScale, RootScalesAboutTheFirstStepsGroundPoint) {
    RobotState state;
    state.rootPosition = glm::vec3(2.0f, 1.0f, 0.9f);
    // A scale of 1 returns the position unchanged even before any ground point is set.
    EXPECT_EQ(scaledRootPosition(state, 1.0f), state.rootPosition);
    state.rootGroundPointM = glm::vec3(2.0f, 1.0f, 0.0f);
    state.rootGroundPointSet = true;
    const glm::vec3 atStart = scaledRootPosition(state, 0.8f);
    EXPECT_FLOAT_EQ(atStart.x, 2.0f);
    EXPECT_FLOAT_EQ(atStart.y, 1.0f);
    EXPECT_FLOAT_EQ(atStart.z, 0.72f);
    state.rootPosition = glm::vec3(3.0f, 0.0f, 0.8f);
    // Each coordinate becomes ground + (p - ground) * 0.8, so x = 2 + 1 * 0.8 = 2.8, y = 1 - 0.8 =
    // 0.2, and z = 0.8 * 0.8 = 0.64.
    const glm::vec3 later = scaledRootPosition(state, 0.8f);
    EXPECT_FLOAT_EQ(later.x, 2.8f);
    EXPECT_FLOAT_EQ(later.y, 0.2f);
    EXPECT_FLOAT_EQ(later.z, 0.64f);

    // Through a Robot: the first step's hips give the ground point.
    Robot robot;
    RetargetConfig config;
    config.rootScale = 0.5f;
    // The scale reaches the robot through the same JSON text the file format uses.
    ASSERT_TRUE(robot.loadConfig(writeRetargetConfig(config).c_str()));
    AvatarFrameRecord frame;
    frame.present.fill(true);
    const auto queueHipsAt = [&](float forwardCm, float heightCm) {
        // The SDK convention: x to the side, y up, z forward.
        frame.joints[bone::Hips].globalPositionCm = {0.0f, heightCm, forwardCm};
        robot.queueAvatarFrame(frame);
        robot.step(0.01f);
    };
    // Hips 100 cm forward give robot x = 1 m, unscaled because this step sets the ground point.
    // The 90 cm height gives z = 0.9 * 0.5 = 0.45.
    queueHipsAt(100.0f, 90.0f);
    float x = 0, y = 0, z = 0;
    robot.rootPosition(x, y, z);
    EXPECT_FLOAT_EQ(x, 1.0f);
    EXPECT_FLOAT_EQ(z, 0.45f);
    for (int i = 0; i < 3; ++i)
        queueHipsAt(140.0f, 80.0f);
    robot.rootPosition(x, y, z);
    EXPECT_FLOAT_EQ(x, 1.2f);
    EXPECT_FLOAT_EQ(z, 0.4f);
}

} // namespace
} // namespace oru
