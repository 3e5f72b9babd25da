// The mapping dialog's edits on a configuration, without Qt or a scene.

#include "app/MappingEdits.h"
#include "retarget/JointMappingStage.h"
#include "retarget/RobotState.h"
#include "retarget/SkeletonTables.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <optional>
#include <string>

namespace {

using namespace oru;

// Single-precision pi; a new mapping whose given range is unusable is expected to get exactly
// -kPi..kPi, and EXPECT_EQ compares floats exactly, so this must be the very float mapJoint
// stores.
constexpr float kPi = 3.1415927f;

// Two mappings share the name "shoulder" and the limits -1.5..1.5 but differ in raw joint (0 and
// 7), offset (5 and -30) and sign, so a test can tell which of the duplicates an edit touched.
RetargetConfig withDuplicate() {
    RetargetConfig config;
    JointMapping first;
    first.retargetJoint = "shoulder";
    first.rawJoint = 0;
    first.offset = 5.0f;
    first.min = -1.5f;
    first.max = 1.5f;
    JointMapping second = first;
    second.rawJoint = 7;
    second.offset = -30.0f;
    second.sign = -1;
    config.retargetJoints = {first, second};
    return config;
}

// mapJoint on a known name is expected to rewrite only rawJoint, min and max of the first match,
// and on an unknown name to append a fresh mapping with sign 1 and return a reference to it.
TEST(MappingEdits, MappingUpdatesTheFirstOfDuplicatesOrAppends) {
    RetargetConfig config = withDuplicate();
    // A copy taken before the edit, compared whole afterwards to show the second duplicate was not
    // touched.
    const JointMapping second = config.retargetJoints[1];
    mapJoint(config, "shoulder", 3, -2.0f, 0.25f);
    ASSERT_EQ(config.retargetJoints.size(), 2u);
    EXPECT_EQ(config.retargetJoints[0].rawJoint, 3);
    EXPECT_EQ(config.retargetJoints[0].min, -2.0f);
    EXPECT_EQ(config.retargetJoints[0].max, 0.25f);
    EXPECT_EQ(config.retargetJoints[0].offset, 5.0f);  // the rest of the mapping stays
    EXPECT_EQ(config.retargetJoints[1], second);

    const JointMapping& added = mapJoint(config, "elbow", 3, -2.0f, 0.0f);
    ASSERT_EQ(config.retargetJoints.size(), 3u);
    // Comparing addresses shows the returned reference is the stored element itself, not a copy.
    EXPECT_EQ(&added, &config.retargetJoints[2]);
    EXPECT_EQ(added.retargetJoint, "elbow");
    EXPECT_EQ(added.rawJoint, 3);
    EXPECT_EQ(added.sign, 1);
    EXPECT_EQ(added.min, -2.0f);
    EXPECT_EQ(added.max, 0.0f);  // a range ending at 0 counts
    EXPECT_TRUE(isMapped(config, "elbow"));

    // Remapping to kNoRawJoint keeps the entry, since firstMapping still finds it, yet isMapped
    // reports false; a name with no entry at all ("wrist") is unmapped too.
    mapJoint(config, "elbow", kNoRawJoint, -2.0f, 0.0f);
    EXPECT_FALSE(isMapped(config, "elbow"));
    EXPECT_EQ(firstMapping(config, "elbow")->rawJoint, kNoRawJoint);
    EXPECT_FALSE(isMapped(config, "wrist"));
}

// A continuous joint (range 0, 0), an inverted, an empty or a non-finite range: the mapping
// keeps its limits, -pi, pi when new, and is never frozen at one angle.
TEST(MappingEdits, RangesThatAreNoRangeKeepTheLimits) {
    struct Row {
        const char* what;
        float lower, upper;
    };
    const Row rows[] = {{"continuous", 0.0f, 0.0f},
                        {"inverted", 1.0f, -1.0f},
                        {"empty", 0.5f, 0.5f},
                        {"nan", std::nanf(""), 1.0f},
                        {"infinite", -INFINITY, INFINITY}};
    // Each bad range is tried twice: on the existing first "shoulder", which must keep -1.5..1.5,
    // and on a new "wrist", which must get -kPi..kPi.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RetargetConfig config = withDuplicate();
        mapJoint(config, "shoulder", 4, row.lower, row.upper);
        EXPECT_EQ(config.retargetJoints[0].min, -1.5f);
        EXPECT_EQ(config.retargetJoints[0].max, 1.5f);
        const JointMapping& added = mapJoint(config, "wrist", 4, row.lower, row.upper);
        EXPECT_EQ(added.min, -kPi);
        EXPECT_EQ(added.max, kPi);
    }
}

// With range 0, 0 the mapping gets -pi..pi, so the raw value is not clamped to a single angle and
// the joint follows its input.
TEST(MappingEdits, AMappedContinuousJointMoves) {
    RetargetConfig config;
    mapJoint(config, "wrist_roll", 5, 0.0f, 0.0f);
    config.retargetJoints[0].offset = 10.0f;
    RobotState state;
    state.timeStepS = 1.0f;  // no speed limit in the way
    state.rawJointValues[5] = 0.5f;
    mapRobotJoints(config, state);
    const auto positions = state.joints.byName(RobotJointValue::RawPosition);
    ASSERT_EQ(positions.count("wrist_roll"), 1u);
    // Raw 0.5 plus the 10 degree offset in radians: 10 × 0.017453292 ≈ 0.1745, so about 0.6745,
    // well inside -pi..pi.
    EXPECT_NEAR(positions.at("wrist_roll"), 0.5f + 10.0f * 0.017453292f, 1e-5f);
}

TEST(MappingEdits, OffsetsTakeDecimalsWithPointOrCommaWithinThreeHundredSixty) {
    struct Row {
        const char* text;
        std::optional<float> degrees;
    };
    // Accepted: point or comma decimals, surrounding spaces, a leading plus, an exponent and the
    // bounds ±360. Rejected: empty or blank text, inf and nan, values past ±360 (360.5, 1e50),
    // hex, trailing text, several separators and a doubled sign.
    const Row rows[] = {
        {"12.5", 12.5f}, {"1,26", 1.26f}, {" -7 ", -7.0f}, {"+3.5", 3.5f}, {"360", 360.0f}, {"-360", -360.0f},
        {"0", 0.0f},     {"2e1", 20.0f},  {"abc", std::nullopt}, {"", std::nullopt}, {"  ", std::nullopt},
        {"inf", std::nullopt}, {"-inf", std::nullopt}, {"nan", std::nullopt}, {"1e50", std::nullopt},
        {"360.5", std::nullopt}, {"0x10", std::nullopt}, {"1.2.3", std::nullopt}, {"12deg", std::nullopt},
        {"1,2,3", std::nullopt}, {"--1", std::nullopt},
    };
    // A locale with a decimal comma changes nothing.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // For each row the presence of a value must match; a success is compared with float tolerance
    // and a failure must leave a non-empty reason in why.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        std::string why;
        const std::optional<float> value = parseOffsetDegrees(row.text, why);
        ASSERT_EQ(value.has_value(), row.degrees.has_value()) << why;
        if (value) EXPECT_FLOAT_EQ(*value, *row.degrees);
        else EXPECT_FALSE(why.empty());
    }
    // Restores the "C" numeric locale so later tests in the same process do not run under the
    // comma locale.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace
