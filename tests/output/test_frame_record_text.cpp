// The record is written straight as text for speed. These tests hold it to the JSON library's
// own dump of the same record built as an insertion-ordered object, byte for byte.
#include "output/FrameRecord.h"
#include "output/JsonTextWriter.h"

#include "retarget/RetargetConfig.h"
#include "retarget/RobotState.h"
#include "retarget/SkeletonTables.h"
#include "tests/retarget/JointValuesByName.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

using nlohmann::ordered_json;
using oru::RetargetConfig;
using oru::RobotJointValue;
using oru::RobotState;

namespace {

// The record built member by member as an insertion-ordered object and dumped by the library.
std::string libraryRecord(const RobotState& state, const RetargetConfig& config, bool compact) {
    // Each assignment below adds a member at the end of an insertion-ordered object, so the order
    // of these lines is the member order that serializeFrame must reproduce byte for byte.
    ordered_json record;
    record["sn"] = "xxxx";
    // The timestamp goes out as a two-element array, seconds first and nanoseconds second.
    record["timestamp"] = ordered_json::array({state.timestampSeconds, state.timestampNanoseconds});
    record["delta_time"] = state.timeStepS;
    record["root_pos_x"] = state.rootPosition.x;
    record["root_pos_y"] = state.rootPosition.y;
    record["root_pos_z"] = state.rootPosition.z;
    // The x and z parts of the root rotation are negated, while y and w pass unchanged. Each
    // bone's rotation in link_poses gets the same sign change, so the writer must apply it in both
    // places.
    record["root_rot_x"] = -state.rootRotation.x;
    record["root_rot_y"] = state.rootRotation.y;
    record["root_rot_z"] = -state.rootRotation.z;
    record["root_rot_w"] = state.rootRotation.w;

    // The map behind joint_positions depends on dataSmooth: smoothed positions when it is on, raw
    // positions when it is off. Which joints appear in every joint member follows this map.
    const std::map<std::string, float> active =
        config.dataSmooth ? oru::test::smoothedPositionOf(state) : oru::test::rawPositionOf(state);
    // Setting the member to null first makes it exist even when no listed name is found, and the
    // library then dumps it as null, not {}. The first element assigned below turns the null into
    // an object.
    record["joint_positions"] = nullptr;
    // Keys follow the order of config.urdfJointNames, not the sorted order of the map, and listed
    // names absent from the map are skipped. A name listed twice keeps the place of its first
    // listing, because assigning an existing key in an ordered object overwrites it in place.
    for (const std::string& name : config.urdfJointNames)
        if (const auto it = active.find(name); it != active.end())
            record["joint_positions"][name] = it->second;
    // The three companion members are written only when smoothing is on. Without smoothing the
    // record goes straight from joint_positions to link_poses.
    if (config.dataSmooth) {
        const std::map<std::string, float> rawPosition = oru::test::rawPositionOf(state);
        const std::map<std::string, float> smoothedSpeed = oru::test::smoothedSpeedOf(state);
        const std::map<std::string, float> rawSpeed = oru::test::rawSpeedOf(state);
        // The member names are paired with their maps so that one loop writes all three members,
        // in this order.
        const std::pair<const char*, const std::map<std::string, float>*> companions[] = {
            {"joint_positions_raw", &rawPosition},
            {"joint_speed", &smoothedSpeed},
            {"joint_speed_raw", &rawSpeed},
        };
        for (const auto& [member, values] : companions) {
            record[member] = nullptr;
            for (const std::string& name : config.urdfJointNames) {
                // Membership comes from the active map, not from the companion map. A joint
                // missing from the active map is left out of every companion. A joint that is in
                // the active map but missing from a companion gets null there; a smoothed-only
                // joint, for example, has null in joint_positions_raw and joint_speed_raw.
                if (!active.contains(name))
                    continue;
                const auto it = values->find(name);
                record[member][name] = it == values->end() ? ordered_json(nullptr) : ordered_json(it->second);
            }
        }
    }

    // link_poses starts as an empty object, so unlike joint_positions it is never written as null.
    // Each bone gets one seven-number array: position x, y, z, then rotation x, y, z, w.
    record["link_poses"] = ordered_json::object();
    // Only the first kAvatarBoneCount entries of the state's arrays are read, and each is named
    // from kAvatarBoneNames by the same index.
    for (int bone = 0; bone < oru::kAvatarBoneCount; ++bone) {
        const glm::vec3& p = state.localPosition[bone];
        const glm::quat& q = state.localRotation[bone];
        record["link_poses"][std::string(oru::kAvatarBoneNames[bone])] =
            ordered_json::array({p.x, p.y, p.z, -q.x, q.y, -q.z, q.w});
    }
    // An indent of -1 gives the compact layout and 4 gives the indented one. ensure_ascii false
    // keeps multi-byte UTF-8 unescaped. The replace handler turns invalid UTF-8 into U+FFFD
    // instead of throwing. The library also writes NaN and the infinities as null, so the writer
    // must do the same.
    return record.dump(compact ? -1 : 4, ' ', false, ordered_json::error_handler_t::replace);
}

// serializeFrame gets a fresh empty string on every call here. ReplacesTheOutputWhole covers a
// buffer that already holds text.
std::string writtenRecord(const RobotState& state, const RetargetConfig& config, bool compact) {
    std::string text;
    oru::serializeFrame(state, config, text, compact);
    return text;
}

// Frames are drawn from a seeded mt19937, so a failing frame index repeats on every run with the
// same standard library.
class RandomFrames {
public:
    explicit RandomFrames(std::uint32_t seed) : random_(seed) {}

    // One draw in four comes from the special list: signed zeros, tiny and huge magnitudes, the
    // smallest subnormal, the float limits, NaN and the infinities. The rest are uniform in [-4,
    // 4).
    float number() {
        static const float special[] = {
            0.0f, -0.0f, 1.0f, -1.0f, 0.01f, 0.1f, 3.0f, 1e-7f, -2.5e-5f, 123456.0f, 1e20f, -3e38f,
            std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::min(),
            std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(),
            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity()};
        if (std::uniform_int_distribution<int>(0, 3)(random_) == 0)
            return special[std::uniform_int_distribution<std::size_t>(0, std::size(special) - 1)(random_)];
        return std::uniform_real_distribution<float>(-4.0f, 4.0f)(random_);
    }

    // One draw in five comes from the odd list. It holds an empty name, names that need escaping,
    // control bytes, valid multi-byte text and malformed byte sequences as their labels describe.
    // Any other draw is a plain name.
    std::string name() {
        static const char* const odd[] = {
            "",
            "quote\"d",
            "back\\slash",
            "tab\there",
            "line\nbreak",
            "\x01\x1f control",
            "del\x7f",
            "caf\xc3\xa9 \xe6\x9c\xba \xf0\x9f\xa4\x96",
            "bad\xff\xfe utf8",
            "cut \xe6\x9c",
            "\xc0\xaf overlong",
            "\xed\xa0\x80 surrogate",
            "/slash/",
        };
        if (std::uniform_int_distribution<int>(0, 4)(random_) == 0)
            return odd[std::uniform_int_distribution<std::size_t>(0, std::size(odd) - 1)(random_)];
        // There are only 41 plain names, joint_0 to joint_40. Names therefore repeat, both among
        // the state's joints and between those joints and the list, so list entries sometimes hit
        // a joint and sometimes miss.
        return "joint_" + std::to_string(std::uniform_int_distribution<int>(0, 40)(random_));
    }

    // frame() overwrites both the state and the config completely, so nothing carries over from
    // the previous frame.
    void frame(RobotState& state, RetargetConfig& config) {
        state = RobotState{};
        config = RetargetConfig{};
        config.dataSmooth = std::uniform_int_distribution<int>(0, 1)(random_) == 1;
        // Seconds span the whole int32 range, negatives included, while nanoseconds stay within 0
        // to 999999999.
        state.timestampSeconds = std::uniform_int_distribution<std::int32_t>(std::numeric_limits<std::int32_t>::min(),
                                                                             std::numeric_limits<std::int32_t>::max())(random_);
        state.timestampNanoseconds = std::uniform_int_distribution<std::int32_t>(0, 999'999'999)(random_);
        state.timeStepS = number();
        state.rootPosition = glm::vec3(number(), number(), number());
        state.rootRotation = glm::quat(number(), number(), number(), number());
        // Every slot up to kAvatarSlotCount is filled, although the record reads only the first
        // kAvatarBoneCount of them.
        for (int bone = 0; bone < oru::kAvatarSlotCount; ++bone) {
            state.localPosition[bone] = glm::vec3(number(), number(), number());
            state.localRotation[bone] = glm::quat(number(), number(), number(), number());
        }
        // Zero joints is possible, which leaves every map empty and every joint member null.
        const int jointCount = std::uniform_int_distribution<int>(0, 40)(random_);
        for (int i = 0; i < jointCount; ++i) {
            const std::string joint = name();
            // Now and then a joint holds only its raw values or only its smoothed ones.
            const int held = std::uniform_int_distribution<int>(0, 9)(random_);
            // A draw of 0 (one in ten) leaves the joint with smoothed values only, and a draw of 1
            // leaves it with raw values only. Any other draw sets all four values.
            if (held != 0) {
                oru::test::setJointValue(state, RobotJointValue::RawPosition, joint, number());
                oru::test::setJointValue(state, RobotJointValue::RawSpeed, joint, number());
            }
            if (held != 1) {
                oru::test::setJointValue(state, RobotJointValue::SmoothedPosition, joint, number());
                oru::test::setJointValue(state, RobotJointValue::SmoothedSpeed, joint, number());
            }
        }
        // The list takes 0 to 45 names from the same pool as the joints. It can name joints that
        // hold no values, and it can name the same joint twice.
        const int listed = std::uniform_int_distribution<int>(0, 45)(random_);
        for (int i = 0; i < listed; ++i)
            config.urdfJointNames.push_back(name());
        // Half the frames with the joint list resolved as a step leaves it, half looked up.
        if (std::uniform_int_distribution<int>(0, 1)(random_) == 1)
            oru::resolveRobotJoints(config, state.joints);
    }

private:
    // All draws share this one generator, so reordering any draw in frame() changes every later
    // frame.
    std::mt19937 random_;
};

} // namespace

TEST(FrameRecordText, IsByteForByteTheLibrarysDumpOnRandomFrames) {
    // The fixed seed makes the 300 frames the same on every run.
    RandomFrames frames(20240611);
    RobotState state;
    RetargetConfig config;
    for (int i = 0; i < 300; ++i) {
        frames.frame(state, config);
        // Each frame is checked in both layouts, because compact and indented output take
        // different paths through the writer.
        for (const bool compact : {true, false}) {
            const std::string expected = libraryRecord(state, config, compact);
            const std::string written = writtenRecord(state, config, compact);
            ASSERT_EQ(written, expected) << "frame " << i << (compact ? " compact" : " indented");
        }
    }
}

// A stream of records: most numbers come back unchanged at the same place, some change, and
// now and then the layout changes (other joints), so the numbers' places shift. Numbers
// repeated from the last record are copied, not formatted again; the text must not notice.
TEST(FrameRecordText, NumbersRepeatedFromTheLastRecordAreWrittenAsTheLibraryWritesThem) {
    // frames.number() supplies the changed values, while the separate random generator only
    // decides which values change.
    RandomFrames frames(20261213);
    std::mt19937 random(7);
    RobotState state;
    RetargetConfig config;
    for (int i = 0; i < 300; ++i) {
        // Every 25th record gets a new frame, with new joints and a new list, so the positions of
        // numbers in the text shift. The 24 records after it keep that layout.
        if (i % 25 == 0) {
            frames.frame(state, config);
        } else {
            // A value changes with a draw of 0 out of 0 to 2. Roughly two values in three
            // therefore repeat from the last record at the same place.
            const auto keepOrChange = [&](float& value) {
                if (std::uniform_int_distribution<int>(0, 2)(random) == 0)
                    value = frames.number();
            };
            // Bone values are reached by glm component index: three for a position and four for a
            // rotation.
            for (int bone = 0; bone < oru::kAvatarSlotCount; ++bone) {
                for (int c = 0; c < 3; ++c)
                    keepOrChange(state.localPosition[bone][c]);
                for (int c = 0; c < 4; ++c)
                    keepOrChange(state.localRotation[bone][c]);
            }
            // Only raw positions change among the joint values. With smoothing on they surface in
            // joint_positions_raw, and with it off in joint_positions.
            for (float& value : state.joints.rawPosition)
                keepOrChange(value);
            // Of the root values only the position's x changes, so the other root numbers repeat
            // in every record of a layout.
            keepOrChange(state.rootPosition.x);
        }
        // Each state is written compact, indented and then compact again. Every write therefore
        // follows one of the other layout, except the first compact write of a record, which
        // follows the last compact write of the record before it.
        for (const bool compact : {true, false, true}) {
            const std::string expected = libraryRecord(state, config, compact);
            ASSERT_EQ(writtenRecord(state, config, compact), expected)
                << "frame " << i << (compact ? " compact" : " indented");
        }
    }
}

// Strings are checked eight bytes at a time: every byte value, at every place of a word and
// of the tail, must take the library's way exactly when the library would escape or replace it.
TEST(JsonTextWriter, EveryByteAtEveryPlaceIsWrittenAsTheLibraryWritesIt) {
    // A place runs from 0 to 18. Nineteen bytes make two whole eight-byte words and a three-byte
    // tail, so the probe byte is tried at every offset of a word and of the tail.
    for (int byte = 0; byte < 256; ++byte) {
        for (std::size_t place = 0; place < 19; ++place) {
            // The filler 'a' never needs escaping, so any difference can only come from the probe
            // byte.
            std::string name(19, 'a');
            name[place] = static_cast<char>(byte);
            std::string text;
            // The second argument selects the compact layout, as the last test shows by passing
            // its compact flag there.
            oru::JsonTextWriter writer(text, true);
            writer.value(name);
            writer.finish();
            // A byte the library escapes must come out escaped: byte 34 is written as \" and byte
            // 10 as \n. A byte that cannot stand in UTF-8 on its own comes out as U+FFFD.
            ASSERT_EQ(text, ordered_json(name).dump(-1, ' ', false, ordered_json::error_handler_t::replace))
                << "byte " << byte << " at " << place;
        }
    }
}

// Numbers whose text is too long to keep, and numbers that share their bits but not their
// place, through one cache.
TEST(JsonTextWriter, CachedNumbersAreTheLibrarysTextAtEveryPlace) {
    // The same two values sit at positions 0 and 6 and at 1 and 7. The list also holds both zeros,
    // whose bits differ, and the smallest subnormal.
    const double numbers[] = {-2.2250738585072014e-308, 0.1, -0.0, 0.0, 1e300, 0.30000000000000004,
                              -2.2250738585072014e-308, 0.1, 5e-324};
    // One cache serves all three rounds, so each round's writer starts with whatever the previous
    // round left in it.
    oru::NumberTextCache cache;
    for (int round = 0; round < 3; ++round) {
        ordered_json expected = ordered_json::array();
        std::string text;
        // Only this writer gets a cache. The other writers in these tests are built without one.
        oru::JsonTextWriter writer(text, true, &cache);
        writer.beginArray();
        // Each round shifts the numbers by one place.
        for (std::size_t i = 0; i < std::size(numbers); ++i) {
            // Round r starts at index r: round 1 writes numbers[1] to numbers[8] and then
            // numbers[0]. Each value therefore sits one place earlier than in the round before.
            const double number = numbers[(i + std::size_t(round)) % std::size(numbers)];
            writer.value(number);
            expected.push_back(number);
        }
        writer.endArray();
        writer.finish();
        // The default dump is compact with ensure_ascii off, which is the same layout this writer
        // was asked for.
        EXPECT_EQ(text, expected.dump()) << "round " << round;
    }
}

// Joint names come from a robot description, which may hold anything. A bad name must not
// stop a streaming loop: bytes that are not UTF-8 become U+FFFD and the text stays valid JSON.
TEST(FrameRecordText, JointNamesThatAreNotUtf8OrNeedEscapesGiveValidJson) {
    RobotState state;
    RetargetConfig config;
    // The name mixes bytes that are not UTF-8 with a quote, a backslash, a newline and a control
    // byte, so replacement and escaping both happen within one key.
    const std::string hostile = "knee\xff\xfe\"\\\n\x01";
    oru::test::setJointValue(state, RobotJointValue::RawPosition, hostile, 0.5f);
    oru::test::setJointValue(state, RobotJointValue::RawPosition, "caf\xc3\xa9", 0.25f);
    config.urdfJointNames = {hostile, "caf\xc3\xa9"};
    for (const bool compact : {true, false}) {
        std::string text;
        ASSERT_NO_THROW(oru::serializeFrame(state, config, text, compact));
        // A successful parse shows that the written text escapes every character it must and
        // contains only valid UTF-8.
        const ordered_json record = ordered_json::parse(text);  // strict UTF-8 check on read
        const std::vector<std::string> keys = [&] {
            std::vector<std::string> k;
            for (const auto& [key, value] : record["joint_positions"].items())
                k.push_back(key);
            return k;
        }();
        // Each of the two bad bytes becomes its own three-byte U+FFFD. The escaped characters come
        // back from the parse as the original bytes.
        EXPECT_EQ(keys, (std::vector<std::string>{"knee\xef\xbf\xbd\xef\xbf\xbd\"\\\n\x01", "caf\xc3\xa9"}));
        EXPECT_NE(text.find("caf\xc3\xa9"), std::string::npos) << "non-ASCII text is written unescaped";
    }
}

// A joint smoothed but without raw values (smoothing switched on before its first step, say):
// the frame still goes out, with null for the values the joint does not hold.
TEST(FrameRecordText, ValuesAJointDoesNotHoldAreWrittenAsNull) {
    // hip holds all four values. knee holds only smoothed ones, so it is in the active map and its
    // raw members must carry null.
    RobotState state;
    RetargetConfig config;
    config.dataSmooth = true;
    config.urdfJointNames = {"hip", "knee"};
    oru::test::setJointValue(state, RobotJointValue::SmoothedPosition, "hip", 0.5f);
    oru::test::setJointValue(state, RobotJointValue::SmoothedSpeed, "hip", 4.0f);
    oru::test::setJointValue(state, RobotJointValue::RawPosition, "hip", 0.75f);
    oru::test::setJointValue(state, RobotJointValue::RawSpeed, "hip", 1.0f);
    oru::test::setJointValue(state, RobotJointValue::SmoothedPosition, "knee", -0.25f);
    oru::test::setJointValue(state, RobotJointValue::SmoothedSpeed, "knee", 2.0f);
    std::string text;
    ASSERT_NO_THROW(oru::serializeFrame(state, config, text, true));
    // Whole-number floats keep a trailing .0, as 4.0 shows, because that is how the library writes
    // a float.
    EXPECT_NE(text.find(R"("joint_positions":{"hip":0.5,"knee":-0.25},"joint_positions_raw":{"hip":0.75,"knee":null},)"
                        R"("joint_speed":{"hip":4.0,"knee":2.0},"joint_speed_raw":{"hip":1.0,"knee":null},"link_poses":)"),
              std::string::npos)
        << text.substr(0, 400);
}

TEST(FrameRecordText, ReplacesTheOutputWhole) {
    RobotState state;
    RetargetConfig config;
    // The buffer starts far longer than the record, so anything left over from it would show after
    // the closing brace.
    std::string text(100000, 'x');
    oru::serializeFrame(state, config, text, true);
    EXPECT_EQ(text.front(), '{');
    EXPECT_EQ(text.back(), '}');
    // A default state and config give an empty joint list, which makes joint_positions null and
    // leaves out the companion members.
    EXPECT_EQ(text, libraryRecord(state, config, true));
}

// The writer on shapes the record never has (empty containers, nesting) against the library.
TEST(JsonTextWriter, EmptyAndNestedContainersMatchTheLibrary) {
    // The library reads the pairs as an object. The inner array holds an empty array, an empty
    // object, an integer and a string.
    const ordered_json value = {
        {"empty_object", ordered_json::object()},
        {"empty_array", ordered_json::array()},
        {"nested", {{"a", ordered_json::array({ordered_json::array(), ordered_json::object(), 1, "s"})}}},
    };
    for (const bool compact : {true, false}) {
        std::string text;
        oru::JsonTextWriter writer(text, compact);
        // Every begin is matched by an end in nesting order, and a key precedes each member of an
        // object, mirroring the value above call for call.
        writer.beginObject();
        writer.key("empty_object");
        writer.beginObject();
        writer.endObject();
        writer.key("empty_array");
        writer.beginArray();
        writer.endArray();
        writer.key("nested");
        writer.beginObject();
        writer.key("a");
        writer.beginArray();
        writer.beginArray();
        writer.endArray();
        writer.beginObject();
        writer.endObject();
        // The integer overload writes 1 with no decimal point, as the library writes its integer
        // 1, whereas the float path would write 1.0.
        writer.value(std::int64_t{1});
        writer.value("s");
        writer.endArray();
        writer.endObject();
        writer.endObject();
        // writer.text() already holds the whole document before finish() is called.
        EXPECT_EQ(writer.text(), value.dump(compact ? -1 : 4, ' ', false)) << compact;
        writer.finish();
        // After finish() the same text is in the caller's string.
        EXPECT_EQ(text, value.dump(compact ? -1 : 4, ' ', false)) << compact;
    }
}
