/*
 * Tests the text form of RetargetConfig. writeRetargetConfig renders a config as
 * four-space-indented JSON with keys in sorted order. readRetargetConfig parses text into a
 * config, fills absent keys from the defaults, and reports failure through its bool result and an
 * error string. The tests pin the exact default text, round-trip random records, and check how
 * numbers convert between kinds. They also check which malformed texts and wrong value types are
 * refused, and which cases log warnings (captured with LogCapture) rather than failing.
 */
#include "retarget/RetargetConfig.h"

#include "retarget/LogCapture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

namespace oru {
namespace {

// Records a non-fatal gtest failure showing the input and the reader's message, but still returns
// the config so the caller's own checks go on running.
RetargetConfig readOrFail(std::string_view text) {
    RetargetConfig config;
    std::string error;
    EXPECT_TRUE(readRetargetConfig(text, config, error)) << text << ": " << error;
    return config;
}

// Keeps only the success flag and drops the config and message, for cases where only acceptance
// matters.
bool reads(std::string_view text) {
    RetargetConfig config;
    std::string error;
    return readRetargetConfig(text, config, error);
}

// Written by hand from the documented defaults and key order, not from the writer.
constexpr std::string_view kDefaultText = R"({
    "ankelOrder": {
        "axis1": 1,
        "axis2": 0,
        "axis3": 2
    },
    "ankleHeight": 0.0,
    "bendMaxAngle": 10.0,
    "bendScale": 0.30000001192092896,
    "bendStartAngle": 20.0,
    "dataSmooth": false,
    "handMode": 0.0,
    "headOrder": {
        "axis1": 2,
        "axis2": 0,
        "axis3": 1
    },
    "hipMax": 0.8999999761581421,
    "hipMin": 0.25,
    "hipOrder": {
        "axis1": 2,
        "axis2": 1,
        "axis3": 0
    },
    "hipsHeight": 0.0,
    "hipsWith": 0.0,
    "legLength": 0.0,
    "lowerBodyMode": 0,
    "moveSpeed": 1.0,
    "retargetJoints": [],
    "rotateSpeed": 1.5,
    "shoulderAngle": 0.0,
    "shoulderOrder": {
        "axis1": 1,
        "axis2": 0,
        "axis3": 2
    },
    "slideHeightInit": 1.5499999523162842,
    "slideHeightMax": 1.7000000476837158,
    "slideHeightMin": 0.30000001192092896,
    "slideSpeed": 1.0,
    "slideThresholdMax": 1.0499999523162842,
    "slideThresholdMin": 0.8600000143051147,
    "spineOrder": {
        "axis1": 2,
        "axis2": 0,
        "axis3": 1
    },
    "urdfJointNames": [],
    "useAngleLimit": true,
    "useSpeedLimit": true,
    "wristOrder": {
        "axis1": 1,
        "axis2": 0,
        "axis3": 2
    }
})";

// Float defaults appear as the float's value widened to double, so 0.3f prints as
// 0.30000001192092896. The text ends at the closing brace with no newline.
TEST(RetargetConfigText, DefaultsAreWrittenExactly) {
    EXPECT_EQ(writeRetargetConfig(RetargetConfig{}), kDefaultText);
}

// Checks that a non-ASCII name is written as its raw UTF-8 bytes rather than escaped, that mapping
// keys come out sorted, and that untouched mapping fields carry their float defaults of ±pi and
// 10·pi.
TEST(RetargetConfigText, MappingIsWrittenInKeyOrderWithUnescapedUtf8) {
    RetargetConfig config;
    // The literal is split after the hex escapes because a following "e" would otherwise be read
    // as part of the last \x escape.
    config.urdfJointNames = {"kn\xc3\xa4" "e", "hip"};
    JointMapping mapping;
    mapping.rawJoint = 64;
    mapping.retargetJoint = "kn\xc3\xa4" "e";
    mapping.offset = -12.5f;
    mapping.sign = -1;
    mapping.useSpeedLimit = false;
    config.retargetJoints = {mapping};
    const std::string text = writeRetargetConfig(config);

    // The trailing comma after the closing bracket shows retargetJoints is followed by another
    // key, as the sorted order requires.
    const std::string expected = R"(    "retargetJoints": [
        {
            "max": 3.1415927410125732,
            "maxSpeed": 31.41592788696289,
            "min": -3.1415927410125732,
            "offset": -12.5,
            "rawJoint": 64,
            "retargetJoint": "kn)" "\xc3\xa4" R"(e",
            "sign": -1,
            "useAngleLimit": true,
            "useSpeedLimit": false
        }
    ],)";
    // Searching for the block instead of comparing the whole text keeps this test to the mapping
    // and name list.
    EXPECT_NE(text.find(expected), std::string::npos) << text;
    EXPECT_NE(text.find("    \"urdfJointNames\": [\n        \"kn\xc3\xa4" "e\",\n        \"hip\"\n    ],"),
              std::string::npos);
    EXPECT_NE(text.back(), '\n');
}

TEST(RetargetConfigText, HipShiftIsNeitherWrittenNorRead) {
    RetargetConfig config;
    config.hipShift = 0.5f;
    const std::string text = writeRetargetConfig(config);
    EXPECT_EQ(text.find("hipShift"), std::string::npos);
    EXPECT_EQ(readOrFail(text).hipShift, 0.2f);
    EXPECT_EQ(readOrFail(R"({"hipShift": 0.7})").hipShift, 0.2f);
}

// The writer neither throws nor emits the invalid byte: it substitutes the replacement character.
// That substitution is what lets the text load again, since the reader refuses raw invalid UTF-8.
TEST(RetargetConfigText, InvalidUtf8NameIsReplacedAndStillLoads) {
    RetargetConfig config;
    config.urdfJointNames = {std::string("bad\xff" "name")};
    std::string text;
    ASSERT_NO_THROW(text = writeRetargetConfig(config));
    const RetargetConfig loaded = readOrFail(text);
    ASSERT_EQ(loaded.urdfJointNames.size(), 1u);
    EXPECT_EQ(loaded.urdfJointNames[0], "bad\xef\xbf\xbd" "name"); // U+FFFD
}

// NaN, +inf and −inf are each written as 0 with one warning apiece, including the one inside a
// mapping, which gives three warnings in all.
TEST(RetargetConfigText, NonFiniteFloatIsWrittenAsZeroWithAWarning) {
    test::LogCapture log;
    RetargetConfig config;
    config.handMode = std::numeric_limits<float>::quiet_NaN();
    config.moveSpeed = std::numeric_limits<float>::infinity();
    JointMapping mapping;
    mapping.maxSpeed = -std::numeric_limits<float>::infinity();
    config.retargetJoints = {mapping};

    const RetargetConfig loaded = readOrFail(writeRetargetConfig(config));
    EXPECT_EQ(loaded.handMode, 0.0f);
    EXPECT_EQ(loaded.moveSpeed, 0.0f);
    ASSERT_EQ(loaded.retargetJoints.size(), 1u);
    EXPECT_EQ(loaded.retargetJoints[0].maxSpeed, 0.0f);
    EXPECT_EQ(log.count(spdlog::level::warn), 3u);
}

// Random records, finite floats of every magnitude (subnormals included), survive a write
// and a read unchanged.
TEST(RetargetConfigText, WriteThenReadGivesTheSameRecord) {
    // A fixed seed keeps the 50 rounds reproducible.
    std::mt19937 random(20240611);
    auto anyFloat = [&] {
        for (;;) {
            // Bit-casting random 32-bit words reaches every float exponent, subnormals included.
            // Non-finite patterns are redrawn because they would be written as 0 and break the
            // equality.
            const float value = std::bit_cast<float>(uint32_t(random()));
            if (std::isfinite(value))
                return value;
        }
    };
    auto anyInt = [&] { return int32_t(random()); };
    // axis1 takes any int, and % 3 on a negative int gives −2..−1, so out-of-range codes are
    // exercised too; they load with a warning rather than failing.
    auto anyOrder = [&] { return AxisOrder{anyInt(), anyInt() % 3, anyInt() % 3}; };
    for (int round = 0; round < 50; ++round) {
        RetargetConfig config;
        config.hipsWith = anyFloat();
        config.hipsHeight = anyFloat();
        config.legLength = anyFloat();
        config.ankleHeight = anyFloat();
        config.shoulderAngle = anyFloat();
        config.lowerBodyMode = anyInt();
        config.useSpeedLimit = random() % 2;
        config.useAngleLimit = random() % 2;
        config.moveSpeed = anyFloat();
        config.rotateSpeed = anyFloat();
        config.bendStartAngle = anyFloat();
        config.bendMaxAngle = anyFloat();
        config.bendScale = anyFloat();
        config.hipMax = anyFloat();
        config.hipMin = anyFloat();
        config.slideThresholdMax = anyFloat();
        config.slideThresholdMin = anyFloat();
        config.slideHeightMin = anyFloat();
        config.slideHeightMax = anyFloat();
        config.slideHeightInit = anyFloat();
        config.slideSpeed = anyFloat();
        config.handMode = anyFloat();
        config.dataSmooth = random() % 2;
        config.shoulderOrder = anyOrder();
        config.wristOrder = anyOrder();
        config.hipOrder = anyOrder();
        config.ankelOrder = anyOrder();
        config.spineOrder = anyOrder();
        config.headOrder = anyOrder();
        for (int i = 0, n = int(random() % 5); i < n; ++i)
            config.urdfJointNames.push_back("joint \"" + std::to_string(random()) + "\"\t\\");
        for (int i = 0, n = int(random() % 5); i < n; ++i) {
            JointMapping mapping{anyInt(), "j" + std::to_string(i), anyFloat(), anyInt(), anyFloat(),
                                 anyFloat(), anyFloat(), bool(random() % 2), bool(random() % 2)};
            config.retargetJoints.push_back(mapping);
        }
        const RetargetConfig loaded = readOrFail(writeRetargetConfig(config));
        // On a mismatch, the written text is printed to show which field drifted.
        EXPECT_EQ(loaded, config) << writeRetargetConfig(config);
    }
}

// An empty object must equal a value-initialised config.
TEST(RetargetConfigRead, EmptyObjectGivesTheDefaults) {
    const RetargetConfig config = readOrFail("{}");
    EXPECT_EQ(config, RetargetConfig{});
    EXPECT_EQ(config.lowerBodyMode, 0);
    EXPECT_TRUE(config.useSpeedLimit);
    EXPECT_TRUE(config.useAngleLimit);
    EXPECT_FALSE(config.dataSmooth);
    EXPECT_TRUE(config.retargetJoints.empty());
    EXPECT_TRUE(config.urdfJointNames.empty());
    // Matches the hipOrder block in kDefaultText.
    EXPECT_EQ(config.hipOrder, (AxisOrder{2, 1, 0}));
}

// A mapping object with only its name gets the mapping defaults. The literal 3.1415927f and
// pi_v<float> are the same float.
TEST(RetargetConfigRead, MissingMappingKeysTakeTheMappingDefaults) {
    const RetargetConfig config = readOrFail(R"({"retargetJoints": [{"retargetJoint": "elbow"}]})");
    ASSERT_EQ(config.retargetJoints.size(), 1u);
    const JointMapping& mapping = config.retargetJoints[0];
    EXPECT_EQ(mapping.min, -3.1415927f);
    EXPECT_EQ(mapping.max, 3.1415927f);
    EXPECT_EQ(mapping.min, -std::numbers::pi_v<float>);
    EXPECT_EQ(mapping.max, std::numbers::pi_v<float>);
    EXPECT_EQ(mapping.maxSpeed, 10.0f * std::numbers::pi_v<float>);
    EXPECT_EQ(mapping.sign, 1);
    EXPECT_EQ(mapping.rawJoint, 0);
    EXPECT_EQ(mapping.retargetJoint, "elbow");
}

// An order object that is present but partial fills its missing axes with 0, not with that order's
// defaults. An absent order, spineOrder here, keeps its default {2, 0, 1}.
TEST(RetargetConfigRead, MissingAxisInAPresentOrderReadsAsZero) {
    const RetargetConfig config = readOrFail(R"({"hipOrder": {"axis1": 1}, "headOrder": {}})");
    EXPECT_EQ(config.hipOrder, (AxisOrder{1, 0, 0}));
    EXPECT_EQ(config.headOrder, (AxisOrder{0, 0, 0}));
    EXPECT_EQ(config.spineOrder, (AxisOrder{2, 0, 1}));
}

// Each case carries one empty mapping so that sign reads its default 1 when not given.
TEST(RetargetConfigRead, NumbersConvertBetweenKinds) {
    struct Case {
        const char* text;
        int32_t lowerBodyMode;
        int32_t sign;
        float hipsHeight;
    };
    // Floats into ints truncate toward zero (−1.7 → −1, 3.99 → 3, −2.5 → −2), so 2147483647.9
    // still fits in int32. Booleans give 1/0 for both int and float members. 1e-50 underflows to
    // 0, and 2^64−1 rounds to the nearest float.
    const Case cases[] = {
        {R"({"retargetJoints": [{"sign": -1.0}]})", 0, -1, 0.0f},
        {R"({"retargetJoints": [{"sign": -1.7}]})", 0, -1, 0.0f},
        {R"({"retargetJoints": [{"sign": 1.9}]})", 0, 1, 0.0f},
        {R"({"retargetJoints": [{"sign": true}]})", 0, 1, 0.0f},
        {R"({"retargetJoints": [{"sign": false}]})", 0, 0, 0.0f},
        {R"({"lowerBodyMode": 3.99, "retargetJoints": [{}]})", 3, 1, 0.0f},
        {R"({"lowerBodyMode": -2.5, "retargetJoints": [{}]})", -2, 1, 0.0f},
        {R"({"lowerBodyMode": 2147483647.9, "retargetJoints": [{}]})", 2147483647, 1, 0.0f},
        {R"({"lowerBodyMode": -2147483648.9, "retargetJoints": [{}]})", -2147483647 - 1, 1, 0.0f},
        {R"({"hipsHeight": 2, "retargetJoints": [{}]})", 0, 1, 2.0f},
        {R"({"hipsHeight": true, "retargetJoints": [{}]})", 0, 1, 1.0f},
        {R"({"hipsHeight": 1e-50, "retargetJoints": [{}]})", 0, 1, 0.0f},
        {R"({"hipsHeight": 18446744073709551615, "retargetJoints": [{}]})", 0, 1, 1.8446744e19f},
    };
    for (const Case& c : cases) {
        const RetargetConfig config = readOrFail(c.text);
        ASSERT_EQ(config.retargetJoints.size(), 1u) << c.text;
        EXPECT_EQ(config.lowerBodyMode, c.lowerBodyMode) << c.text;
        EXPECT_EQ(config.retargetJoints[0].sign, c.sign) << c.text;
        EXPECT_EQ(config.hipsHeight, c.hipsHeight) << c.text;
    }
}

// Leading and trailing whitespace is skipped, as are unknown keys with any nested value, including
// null.
TEST(RetargetConfigRead, UnknownKeysAndTrailingWhiteSpaceAreAccepted) {
    const RetargetConfig config =
        readOrFail(" \n{\"future\": [1, {\"x\": null}], \"moveSpeed\": 2.5}\r\n\t ");
    EXPECT_EQ(config.moveSpeed, 2.5f);
}

// These are refused: comments, anything but a single top-level object, and strings where numbers
// are wanted. Numbers are refused for bool members, even though bools are accepted for numbers.
// Integers outside int32 after truncation are refused, and so are doubles beyond float range, so
// 1e300 fails while 1e-50 loads. Invalid UTF-8 in the input is refused too.
TEST(RetargetConfigRead, WrongTextOrValuesFail) {
    const char* const failing[] = {
        "",
        "{",
        "{} x",
        "{}{}",
        "// note\n{}",
        "{} // note",
        "{/* note */}",
        "[]",
        "42",
        "null",
        R"({"retargetJoints": {}})",
        R"({"retargetJoints": [1]})",
        R"({"retargetJoints": [{"retargetJoint": 5}]})",
        R"({"retargetJoints": [{"useSpeedLimit": 0}]})",
        R"({"retargetJoints": [{"offset": "30"}]})",
        R"({"retargetJoints": [{"rawJoint": null}]})",
        R"({"lowerBodyMode": "1"})",
        R"({"lowerBodyMode": 2147483648})",
        R"({"lowerBodyMode": -2147483649})",
        R"({"lowerBodyMode": 3e9})",
        R"({"lowerBodyMode": -1e300})",
        R"({"lowerBodyMode": 18446744073709551615})",
        R"({"dataSmooth": 1})",
        R"({"dataSmooth": "true"})",
        R"({"hipsHeight": null})",
        R"({"hipsHeight": [0.5]})",
        R"({"hipsHeight": 1e300})",
        R"({"hipsHeight": 1e400})",
        R"({"hipOrder": [2, 1, 0]})",
        R"({"hipOrder": {"axis1": "z"}})",
        R"({"hipOrder": {"axis1": 1e10}})",
        R"({"urdfJointNames": "hip"})",
        R"({"urdfJointNames": ["hip", 3]})",
        "{\"urdfJointNames\": [\"bad\xff\"]}",
    };
    for (const char* text : failing)
        EXPECT_FALSE(reads(text)) << text;
}

// The message gives the path to the bad value: array name, index in brackets, then key. Here that
// is the second mapping.
TEST(RetargetConfigRead, FailureNamesTheKey) {
    RetargetConfig config;
    std::string error;
    ASSERT_FALSE(readRetargetConfig(R"({"retargetJoints": [{}, {"sign": "x"}]})", config, error));
    EXPECT_NE(error.find("retargetJoints"), std::string::npos) << error;
    EXPECT_NE(error.find("[1]"), std::string::npos) << error;
    EXPECT_NE(error.find("sign"), std::string::npos) << error;
}

// Values built in code (not parsed) can hold NaN or infinity; an integer member refuses them.
TEST(RetargetConfigRead, NonFiniteValueIntoAnIntegerFails) {
    std::string error;
    AxisOrder order;
    // JSON built in code can hold NaN or infinity, which parsing never produces. fromJson refuses
    // them for the int members of AxisOrder and JointMapping, while a finite −1.0 still converts.
    EXPECT_FALSE(fromJson(nlohmann::json{{"axis1", std::nan("")}}, order, error));
    EXPECT_FALSE(fromJson(nlohmann::json{{"axis2", HUGE_VAL}}, order, error));
    JointMapping mapping;
    EXPECT_FALSE(fromJson(nlohmann::json{{"sign", -HUGE_VAL}}, mapping, error));
    EXPECT_TRUE(fromJson(nlohmann::json{{"sign", -1.0}}, mapping, error));
    EXPECT_EQ(mapping.sign, -1);
}

// Two out-of-range orders give a single warning naming both keys, and the values load unchanged.
TEST(RetargetConfigRead, OutOfRangeAxisCodesLoadWithOneWarning) {
    test::LogCapture log;
    const RetargetConfig config =
        readOrFail(R"({"hipOrder": {"axis1": 3, "axis2": 1, "axis3": 0},
                       "headOrder": {"axis1": 2, "axis2": -1, "axis3": 1}})");
    EXPECT_FALSE(isValidAxisOrder(config.hipOrder));
    EXPECT_FALSE(isValidAxisOrder(config.headOrder));
    EXPECT_TRUE(isValidAxisOrder(config.spineOrder));
    EXPECT_EQ(config.hipOrder.axis1, 3);
    ASSERT_EQ(log.count(spdlog::level::warn), 1u);
    const std::string warning = log.entries()[0].text;
    EXPECT_NE(warning.find("hipOrder"), std::string::npos) << warning;
    EXPECT_NE(warning.find("headOrder"), std::string::npos) << warning;

    // A separate capture shows the defaults alone log no warning.
    test::LogCapture quiet;
    readOrFail("{}");
    EXPECT_EQ(quiet.count(spdlog::level::warn), 0u);
}

// An order is valid when each code lies in 0..2. Repeated codes such as {2, 2, 2} still count as
// valid.
TEST(RetargetConfigRead, AxisOrderValidity) {
    EXPECT_TRUE(isValidAxisOrder({0, 1, 2}));
    EXPECT_TRUE(isValidAxisOrder({2, 2, 2}));
    EXPECT_FALSE(isValidAxisOrder({3, 0, 1}));
    EXPECT_FALSE(isValidAxisOrder({0, -1, 1}));
    EXPECT_FALSE(isValidAxisOrder({0, 1, 3}));
}

} // namespace
} // namespace oru
