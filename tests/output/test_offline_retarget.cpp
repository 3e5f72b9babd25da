// Offline retargeting of BVH takes: known motions give known joint curves, records equal a
// Robot stepped by hand, every frame gives one record, bad takes are refused with their line.

#include "output/OfflineRetarget.h"

#include "mocap/lumivo/AvatarFrame.h"
#include "mocap/lumivo/AvatarRig.h"
#include "mocap/lumivo/BvhHeaderParser.h"
#include "output/FrameRecord.h"
#include "output/test_offline_takes.h"
#include "retarget/AxisConvention.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"
#include "tests/retarget/JointValuesByName.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using oru::test::TakeFrame;
using oru::test::takeText;

constexpr double kFrameTimeS = 0.0166667; // the takes' "Frame Time"
constexpr double kDegToRad = std::numbers::pi / 180.0;

std::string demoConfigText() {
    return oru::test::readFile(std::filesystem::path(VORNIX_DEMO_PROJECT_DIR) / "retarget.json");
}

// The demo robot's configuration with some members changed.
std::string demoConfigWith(const json& changes) {
    json config = json::parse(demoConfigText());
    config.update(changes);
    return config.dump();
}

// Robot joints "raw_0" to "raw_63" that carry the raw joints unchanged: sign 1, no offset, no
// limits, so a record shows the raw joint values themselves.
std::string rawMirrorConfigText() {
    json config;
    config["useAngleLimit"] = false;
    config["useSpeedLimit"] = false;
    config["urdfJointNames"] = json::array();
    config["retargetJoints"] = json::array();
    for (int raw = 0; raw < oru::kRawJointCount; ++raw) {
        const std::string name = "raw_" + std::to_string(raw);
        config["urdfJointNames"].push_back(name);
        config["retargetJoints"].push_back({{"rawJoint", raw}, {"retargetJoint", name}, {"sign", 1}, {"offset", 0.0}});
    }
    return config.dump();
}

// What a take gave, record by record.
struct Collected {
    oru::OfflineTakeResult result;
    std::vector<int64_t> frameIndices;
    std::vector<double> takeTimesS;
    std::vector<oru::RobotState> states;
    std::vector<json> records;
};

Collected retarget(const std::string& text, const std::string& configText, oru::TakeFrameRange range = {}) {
    Collected collected;
    const oru::OfflineRecordSink sink = [&](const oru::Robot& robot, int64_t frameIndex, double takeTimeS,
                                            std::string&) {
        collected.frameIndices.push_back(frameIndex);
        collected.takeTimesS.push_back(takeTimeS);
        collected.states.push_back(robot.state());
        std::string record;
        oru::serializeFrame(robot, record, true);
        collected.records.push_back(json::parse(record));
        return true;
    };
    collected.result = oru::retargetBvhText(text, configText, range, sink);
    return collected;
}

std::vector<TakeFrame> restFrames(int count) {
    return std::vector<TakeFrame>(static_cast<std::size_t>(count));
}

// A take where much moves: hips walk and sway, spine, head, arms, legs and fingers turn.
std::vector<TakeFrame> movingFrames(int count) {
    std::vector<TakeFrame> frames(static_cast<std::size_t>(count));
    for (int k = 0; k < count; ++k) {
        const double t = k * kFrameTimeS;
        TakeFrame& frame = frames[static_cast<std::size_t>(k)];
        frame.setHipsPosition(3.0 * std::sin(2.0 * t), 96.0 - 4.0 * std::sin(3.0 * t), 40.0 * t);
        frame.setRotation(oru::bone::Hips, 5.0 * std::sin(t), 3.0 * std::sin(2.0 * t), 20.0 * std::sin(0.5 * t));
        for (int tag = 1; tag < oru::kAvatarBoneCount; ++tag) {
            const double phase = 0.7 * tag;
            frame.setRotation(tag, 15.0 * std::sin(1.3 * t + phase), 25.0 * std::sin(0.9 * t + 2.0 * phase),
                              -20.0 * std::sin(1.7 * t + phase));
        }
    }
    return frames;
}

int64_t takeTimeNs(int64_t frameIndex) {
    return std::llround(static_cast<double>(frameIndex) * kFrameTimeS * 1e9);
}

float jointOf(const json& record, const std::string& name) {
    return record["joint_positions"][name].get<float>();
}

TEST(OfflineRetarget, ABendingLeftElbowGivesItsCurveOnTheDemoRobotAndLeavesTheRestAlone) {
    // The left forearm turns about the vertical axis from 0 to 90 degrees over 31 frames: the
    // elbow flexes forward (the forearm points along +X, a negative Y rotation swings it to +Z).
    constexpr int kFrames = 31;
    std::vector<TakeFrame> bending = restFrames(kFrames);
    for (int k = 0; k < kFrames; ++k)
        bending[static_cast<std::size_t>(k)].setRotation(oru::bone::LeftForeArm, 0.0, 0.0, -3.0 * k);

    const Collected bent = retarget(takeText(bending), demoConfigText());
    const Collected rest = retarget(takeText(restFrames(kFrames)), demoConfigText());
    ASSERT_TRUE(bent.result.ok) << bent.result.error;
    ASSERT_TRUE(rest.result.ok) << rest.result.error;
    ASSERT_EQ(bent.records.size(), std::size_t(kFrames));
    ASSERT_EQ(rest.records.size(), std::size_t(kFrames));

    for (int k = 0; k < kFrames; ++k) {
        const json& record = bent.records[static_cast<std::size_t>(k)];
        // The bend angle a second way: between the upper arm's direction (+X) and the
        // forearm's, turned by -3k degrees about Y. The demo maps raw joint 3 with sign -1, so
        // flexion is negative, inside its limits [-2.4, 0.2].
        const double forearmX = std::cos(-3.0 * k * kDegToRad);
        const double bendRad = std::acos(std::clamp(forearmX, -1.0, 1.0));
        EXPECT_NEAR(jointOf(record, "left_elbow_joint"), -bendRad, 2e-5) << "frame " << k;

        // Everything else is as at rest; the shoulder yaw and wrist yaw take the elbow's
        // leftovers, which are zero for a pure bend.
        for (const auto& [name, value] : rest.records[static_cast<std::size_t>(k)]["joint_positions"].items()) {
            if (name == "left_elbow_joint")
                continue;
            EXPECT_NEAR(jointOf(record, name), value.get<float>(), 2e-5) << name << " frame " << k;
        }
    }
}

TEST(OfflineRetarget, TheRestPoseGivesTheIdentityPoseRawJoints) {
    const Collected rest = retarget(takeText(restFrames(3)), rawMirrorConfigText());
    ASSERT_TRUE(rest.result.ok) << rest.result.error;
    ASSERT_EQ(rest.records.size(), 3u);
    const float halfPi = static_cast<float>(std::numbers::pi / 2.0);
    for (const json& record : rest.records) {
        for (int raw = 0; raw < oru::kRawJointCount; ++raw) {
            if (raw == 32 || raw == 48)
                continue; // the thumbs' first angles depend on where their tips are
            float expected = 0.0f;
            if (raw == 0 || raw == 8 || raw == 9)
                expected = -halfPi;
            else if (raw == 1 || raw == 2 || raw == 7)
                expected = halfPi;
            EXPECT_NEAR(jointOf(record, "raw_" + std::to_string(raw)), expected, 1e-6) << "raw joint " << raw;
        }
    }
}

// The avatar frame the live link hands out for one take frame: the rig's 59 joints, all present.
oru::AvatarFrameRecord avatarFrameOf(lumivo::AvatarRig& rig, const TakeFrame& frame) {
    lumivo::AvatarFrame avatar;
    rig.solve(frame.values(), avatar);
    oru::AvatarFrameRecord record;
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        const lumivo::AvatarJointPose& joint = avatar.joints[static_cast<std::size_t>(tag)];
        record.joints[static_cast<std::size_t>(tag)] = {joint.localRotation, joint.localPositionCm,
                                                       joint.globalRotation, joint.globalPositionCm};
        record.present[static_cast<std::size_t>(tag)] = true;
    }
    return record;
}

void expectSameSolvedState(const oru::RobotState& offline, const oru::RobotState& byHand, int frame) {
    EXPECT_EQ(oru::test::rawPositionOf(offline), oru::test::rawPositionOf(byHand)) << "frame " << frame;
    EXPECT_EQ(oru::test::smoothedPositionOf(offline), oru::test::smoothedPositionOf(byHand)) << "frame " << frame;
    EXPECT_EQ(oru::test::rawSpeedOf(offline), oru::test::rawSpeedOf(byHand)) << "frame " << frame;
    EXPECT_EQ(oru::test::smoothedSpeedOf(offline), oru::test::smoothedSpeedOf(byHand)) << "frame " << frame;
    EXPECT_EQ(offline.rawJointValues.byIndex(), byHand.rawJointValues.byIndex()) << "frame " << frame;
    EXPECT_EQ(offline.rootPosition, byHand.rootPosition) << "frame " << frame;
    EXPECT_EQ(offline.rootRotation, byHand.rootRotation) << "frame " << frame;
    EXPECT_EQ(offline.localRotation, byHand.localRotation) << "frame " << frame;
    EXPECT_EQ(offline.localPosition, byHand.localPosition) << "frame " << frame;
    EXPECT_EQ(offline.timeStepS, byHand.timeStepS) << "frame " << frame;
}

TEST(OfflineRetarget, RecordsEqualARobotSteppedByHandWithSmoothingAndLowerBodyMode1) {
    const std::string configText = demoConfigWith({{"dataSmooth", true}, {"lowerBodyMode", 1}});
    // One, two and three frames end inside the intake's lag; eight run past it.
    for (const int frameCount : {1, 2, 3, 8}) {
        SCOPED_TRACE("frames: " + std::to_string(frameCount));
        const std::vector<TakeFrame> frames = movingFrames(frameCount);
        const Collected offline = retarget(takeText(frames), configText);
        ASSERT_TRUE(offline.result.ok) << offline.result.error;
        ASSERT_EQ(offline.records.size(), std::size_t(frameCount));

        // By hand: each update queued and stepped with the frame time, as the live worker
        // would; the last frame is sent twice more so the queues give up the last two frames.
        const lumivo::BvhHeaderResult header = lumivo::parseBvhHeader(oru::test::takeHeader("0.0166667", 1));
        ASSERT_EQ(header.errorCode, 0u) << header.errorText;
        lumivo::AvatarRig rig(header.skeleton);
        oru::Robot robot([] { return int64_t{0}; });
        ASSERT_TRUE(robot.loadConfig(configText.c_str()));
        std::vector<TakeFrame> updates = frames;
        updates.push_back(frames.back());
        updates.push_back(frames.back());
        std::vector<oru::RobotState> byHand;
        for (std::size_t update = 0; update < updates.size(); ++update) {
            robot.queueAvatarFrame(avatarFrameOf(rig, updates[update]));
            robot.step(static_cast<float>(kFrameTimeS));
            // The step after update u solves frame u - 2 (frame 0 for the first three).
            if (update >= 2)
                byHand.push_back(robot.state());
        }
        ASSERT_EQ(byHand.size(), std::size_t(frameCount));

        for (int k = 0; k < frameCount; ++k) {
            expectSameSolvedState(offline.states[static_cast<std::size_t>(k)], byHand[static_cast<std::size_t>(k)], k);
            EXPECT_EQ(offline.frameIndices[static_cast<std::size_t>(k)], k);
            const json& record = offline.records[static_cast<std::size_t>(k)];
            EXPECT_EQ(record["timestamp"][0].get<int64_t>() * 1000000000 + record["timestamp"][1].get<int64_t>(),
                      takeTimeNs(k));
            EXPECT_EQ(record["delta_time"].get<double>(), double(static_cast<float>(kFrameTimeS)));
            EXPECT_EQ(record["joint_speed"].size(), record["joint_positions"].size());
        }
    }
}

TEST(OfflineRetarget, TheRootPoseOfARecordIsItsOwnFramesHips) {
    // Mode 0 without correction: the root follows the hips. The hips step 1 cm to the left
    // per frame (BVH X, the Robot's and record's Y).
    constexpr int kFrames = 6;
    std::vector<TakeFrame> frames = restFrames(kFrames);
    for (int k = 0; k < kFrames; ++k)
        frames[static_cast<std::size_t>(k)].setHipsPosition(k, 96.0, 0.0);
    const Collected walked = retarget(takeText(frames), demoConfigText());
    ASSERT_TRUE(walked.result.ok) << walked.result.error;
    ASSERT_EQ(walked.records.size(), std::size_t(kFrames));
    for (int k = 0; k < kFrames; ++k) {
        const json& record = walked.records[static_cast<std::size_t>(k)];
        EXPECT_EQ(record["root_pos_y"].get<float>(), static_cast<float>(k * 0.01)) << "frame " << k;
        EXPECT_EQ(record["root_pos_z"].get<float>(), static_cast<float>(0.96)) << "frame " << k;
        // The hips' link pose comes from the same frame as the root.
        EXPECT_EQ(record["link_poses"]["Hips"][1].get<float>(), record["root_pos_y"].get<float>()) << "frame " << k;
    }
}

TEST(OfflineRetarget, AFrameRangeKeepsTheTakesFrameIndicesAndTimes) {
    std::vector<TakeFrame> frames = movingFrames(10);
    const std::string text = takeText(frames);
    const Collected part = retarget(text, demoConfigText(), {3, 7});
    ASSERT_TRUE(part.result.ok) << part.result.error;
    EXPECT_EQ(part.frameIndices, (std::vector<int64_t>{3, 4, 5, 6}));
    EXPECT_EQ(part.records.front()["timestamp"][1].get<int64_t>(), takeTimeNs(3));
    EXPECT_DOUBLE_EQ(part.takeTimesS.back(), static_cast<double>(takeTimeNs(6)) * 1e-9);

    // Solved as a take that starts at frame 3.
    const Collected cut = retarget(takeText({frames.begin() + 3, frames.begin() + 7}), demoConfigText());
    ASSERT_TRUE(cut.result.ok) << cut.result.error;
    for (std::size_t k = 0; k < 4; ++k)
        expectSameSolvedState(part.states[k], cut.states[k], static_cast<int>(k));

    // Lines after the range are not read: a bad one there does no harm.
    std::string withBadTail = text + "nan\n";
    EXPECT_TRUE(retarget(withBadTail, demoConfigText(), {0, 10}).result.ok);
    EXPECT_FALSE(retarget(withBadTail, demoConfigText(), {0, 11}).result.ok);

    const Collected beyond = retarget(text, demoConfigText(), {20, 30});
    EXPECT_FALSE(beyond.result.ok);
    EXPECT_NE(beyond.result.error.find("no frames from frame 20 on (the take has 10)"), std::string::npos)
        << beyond.result.error;
}

struct BadTake {
    const char* name;
    std::string text;
    bool ok;
    int64_t line;        // 0: not checked
    const char* reason;  // part of the message, or of the warning when ok
};

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    text.replace(text.find(from), from.size(), to);
    return text;
}

TEST(OfflineRetarget, BadTakesAreRefusedWithTheirLineAndReason) {
    const int header = oru::test::headerLineCount(); // the Frame Time line is the last of these
    const std::string good = takeText(restFrames(3));
    std::string firstFrame = oru::test::frameLine(TakeFrame());
    std::string nanFrame = replaced(firstFrame, "96", "nan");
    std::string hugeFrame = replaced(firstFrame, "96", "1e30");
    std::string wordFrame = replaced(firstFrame, "96", "ninety");

    const BadTake cases[] = {
        {"empty file", "", false, 0, "no complete BVH header"},
        {"header without frames", oru::test::takeHeader("0.0166667", 0), false, header, "the take has no frames"},
        {"frame time 0", takeText(restFrames(2), "0"), false, header, "a time step must be greater than 0"},
        {"negative frame time", takeText(restFrames(2), "-0.01"), false, header, "a time step must be greater than 0"},
        {"absurd frame time", takeText(restFrames(2), "1e30"), false, header, "a time step must be greater than 0"},
        {"frame time 1000 s", takeText(restFrames(2), "1000"), false, header, "a time step must be greater than 0"},
        {"frame time not a number", takeText(restFrames(2), "fast"), false, header,
         "a time step must be greater than 0"},
        {"no frame time", replaced(good, "Frame Time: 0.0166667\n", ""), false, header,
         "no Frame Time: a time step must be greater than 0"},
        {"nan value", oru::test::takeHeader("0.0166667", 2) + firstFrame + nanFrame, false, header + 2,
         "value 2 \"nan\" is not finite"},
        {"1e30 value", oru::test::takeHeader("0.0166667", 2) + firstFrame + hugeFrame, false, header + 2,
         "value 2 \"1e30\" is not finite or beyond"},
        {"word for a value", oru::test::takeHeader("0.0166667", 1) + wordFrame, false, header + 1,
         "value 2 \"ninety\" is not a number"},
        {"too few values", oru::test::takeHeader("0.0166667", 1) + "0 96 0\n", false, header + 1,
         "the frame has 3 values, the header declares 180 channels"},
        {"control line", good + "@NOTICE\t1\n", false, header + 4, "is not BVH"},
        {"second header", good + oru::test::takeHeader("0.0166667", 0) + firstFrame, false, 0,
         "a second HIERARCHY"},
        {"text before the header", "hello there\n" + good, false, 1, "\"hello\" before the header"},
        {"broken hierarchy", replaced(good, "JOINT RightLeg\n{", "JOINT RightLeg\n"), false, 0,
         "the header cannot be read"},
        {"one frame", takeText(restFrames(1)), true, 0, nullptr},
        {"CRLF and tabs", replaced(replaced(good, "\n", "\r\n"), "  CHANNELS", "\tCHANNELS"), true, 0, nullptr},
        {"frame count that disagrees", replaced(good, "Frames: 3", "Frames: 5"), true, 0,
         "the header declares 5 frames, the file holds 3"},
    };
    for (const BadTake& c : cases) {
        SCOPED_TRACE(c.name);
        const Collected collected = retarget(c.text, demoConfigText());
        EXPECT_EQ(collected.result.ok, c.ok) << collected.result.error;
        if (!c.ok) {
            EXPECT_NE(collected.result.error.find(c.reason), std::string::npos) << collected.result.error;
            if (c.line > 0) {
                EXPECT_EQ(collected.result.errorLine, c.line);
            }
        } else {
            EXPECT_EQ(collected.records.size(), static_cast<std::size_t>(collected.result.frameLines));
            EXPECT_EQ(collected.result.recordCount, collected.result.frameLines);
            if (c.reason != nullptr) {
                ASSERT_EQ(collected.result.warnings.size(), 1u);
                EXPECT_EQ(collected.result.warnings.front(), c.reason);
            }
        }
    }
}

TEST(OfflineRetarget, TwoRunsWriteIdenticalBytesAndTheFormatsAgree) {
    const std::filesystem::path calm = std::filesystem::path(VORNIX_CLIPS_DIR) / "calm.bvh";
    oru::test::ScratchFolder folder("determinism");
    std::filesystem::create_directories(folder / "first");
    std::filesystem::create_directories(folder / "second");
    const std::string configText = demoConfigWith({{"dataSmooth", true}});
    for (const char* run : {"first", "second"}) {
        oru::TakeFilesRequest request;
        request.inputPath = calm;
        request.outputStem = folder / run / "calm";
        request.formats = {oru::MotionFileFormat::FramesJson, oru::MotionFileFormat::Csv,
                           oru::MotionFileFormat::JsonLines};
        const oru::TakeFilesReport report = oru::retargetTakeFile(request, configText);
        ASSERT_TRUE(report.take.ok) << report.take.error;
        EXPECT_EQ(report.written.size(), 3u);
    }
    for (const char* name : {"calm.json", "calm.csv", "calm.jsonl"})
        EXPECT_EQ(oru::test::readFile(folder / "first" / name), oru::test::readFile(folder / "second" / name)) << name;

    // The JSON Lines records are the frames file's records, compact.
    const nlohmann::ordered_json frames =
        nlohmann::ordered_json::parse(oru::test::readFile(folder / "first" / "calm.json"))["frames"];
    std::istringstream lines(oru::test::readFile(folder / "first" / "calm.jsonl"));
    std::istringstream csv(oru::test::readFile(folder / "first" / "calm.csv"));
    std::string line;
    std::string row;
    std::getline(csv, row); // header
    std::size_t index = 0;
    while (std::getline(lines, line)) {
        ASSERT_LT(index, frames.size());
        EXPECT_EQ(line, frames[index].dump()) << "record " << index;
        // The CSV row: the take's time, the root rotation, the active positions in name order.
        ASSERT_TRUE(std::getline(csv, row));
        std::string expectedRow;
        oru::appendFixed3(expectedRow, static_cast<double>(takeTimeNs(static_cast<int64_t>(index))) * 1e-9);
        expectedRow += ',';
        for (const char* key : {"root_rot_x", "root_rot_y", "root_rot_z", "root_rot_w"}) {
            oru::appendFixed3(expectedRow, frames[index][key].get<double>());
            expectedRow += ',';
        }
        std::map<std::string, double> sorted;
        for (const auto& [name, value] : frames[index]["joint_positions"].items())
            sorted[name] = value.get<double>();
        for (const auto& [name, value] : sorted) {
            oru::appendFixed3(expectedRow, value);
            expectedRow += ',';
        }
        EXPECT_EQ(row, expectedRow) << "row " << index;
        ++index;
    }
    EXPECT_EQ(index, frames.size());
    EXPECT_EQ(index, 600u);
}

TEST(OfflineRetarget, AFailedTakeLeavesNoFileBehind) {
    oru::test::ScratchFolder folder("failed_take");
    // The fault is in the last frame, after the writers have taken every other record.
    std::string text = takeText(movingFrames(40));
    text += "0 96 0 nan\n";
    oru::test::writeFile(folder / "broken.bvh", text);
    std::filesystem::create_directories(folder / "out");

    oru::TakeFilesRequest request;
    request.inputPath = folder / "broken.bvh";
    request.outputStem = folder / "out" / "broken";
    request.formats = {oru::MotionFileFormat::FramesJson, oru::MotionFileFormat::Csv, oru::MotionFileFormat::JsonLines};
    const oru::TakeFilesReport report = oru::retargetTakeFile(request, demoConfigText());
    EXPECT_FALSE(report.take.ok);
    EXPECT_EQ(report.take.errorLine, oru::test::headerLineCount() + 41);
    EXPECT_TRUE(report.written.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));

    // A take that cannot be read, and a folder that cannot be written.
    request.inputPath = folder / "missing.bvh";
    const oru::TakeFilesReport missing = oru::retargetTakeFile(request, demoConfigText());
    EXPECT_FALSE(missing.take.ok);
    EXPECT_NE(missing.take.error.find("missing.bvh"), std::string::npos) << missing.take.error;

    oru::test::writeFile(folder / "good.bvh", takeText(restFrames(2)));
    request.inputPath = folder / "good.bvh";
    request.outputStem = folder / "broken.bvh" / "good"; // under a regular file
    const oru::TakeFilesReport unwritable = oru::retargetTakeFile(request, demoConfigText());
    EXPECT_FALSE(unwritable.take.ok);
    EXPECT_NE(unwritable.take.error.find("cannot create"), std::string::npos) << unwritable.take.error;
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));
}

TEST(OfflineRetarget, AFullDiskStopsTheTakeAndLeavesNoFileBehind) {
    oru::test::ScratchFolder folder("full_disk");
    constexpr int kFrames = 200;
    oru::test::writeFile(folder / "take.bvh", takeText(movingFrames(kFrames)));
    std::filesystem::create_directories(folder / "out");
    const std::string configText = demoConfigText();

    oru::TakeFilesRequest request;
    request.inputPath = folder / "take.bvh";
    request.outputStem = folder / "out" / "take";
    // The small CSV file fits, the indented JSON file (megabytes) does not; the CSV file comes
    // first, so it is complete by the time the JSON file fails.
    request.formats = {oru::MotionFileFormat::Csv, oru::MotionFileFormat::FramesJson};
    oru::TakeFilesReport report;
    {
        const oru::test::FileSizeLimit fullDisk(256 * 1024);
        ASSERT_TRUE(fullDisk.active());
        report = oru::retargetTakeFile(request, configText);
    }
    EXPECT_FALSE(report.take.ok);
    EXPECT_NE(report.take.error.find("cannot write"), std::string::npos) << report.take.error;
    EXPECT_NE(report.take.error.find("take.json"), std::string::npos) << report.take.error;
    // The take stops at the first failed write instead of solving frames no file can take.
    EXPECT_LT(report.take.recordCount, kFrames);
    EXPECT_TRUE(report.written.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder / "out"));

    // With room on the disk the same request writes both files.
    const oru::TakeFilesReport roomy = oru::retargetTakeFile(request, configText);
    ASSERT_TRUE(roomy.take.ok) << roomy.take.error;
    EXPECT_EQ(roomy.take.recordCount, kFrames);
    EXPECT_EQ(roomy.written.size(), 2u);
}

TEST(OfflineRetarget, AConfigurationThatDoesNotLoadFailsTheTake) {
    const Collected collected = retarget(takeText(restFrames(2)), "{ not json");
    EXPECT_FALSE(collected.result.ok);
    EXPECT_TRUE(collected.records.empty());
    EXPECT_NE(collected.result.error.find("retarget configuration"), std::string::npos);
}

} // namespace

namespace {

// `text` with whole joint names replaced.
std::string renamedJoints(std::string text, const std::vector<std::pair<std::string, std::string>>& names) {
    for (const auto& [from, to] : names) {
        const std::string line = "JOINT " + from + "\n";
        const std::size_t at = text.find(line);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos)
            text.replace(at, line.size(), "JOINT " + to + "\n");
    }
    return text;
}

} // namespace

// The hand bones of a widely used public corpus drive the thumbs and index fingers as the
// table's own names do.
TEST(OfflineRetarget, CorpusHandNamesRetargetThumbsAndIndexFingers) {
    const std::string tableNamed = takeText(movingFrames(12));
    const std::string corpusNamed = renamedJoints(tableNamed, {
        {"LeftInHandIndex", "LeftFingerBase"}, {"RightInHandIndex", "RightFingerBase"},
        {"LeftHandThumb1", "LThumb"},          {"RightHandThumb1", "RThumb"},
        {"LeftHandIndex1", "LFingers"},        {"RightHandIndex1", "RFingers"},
    });
    const Collected expected = retarget(tableNamed, rawMirrorConfigText());
    const Collected corpus = retarget(corpusNamed, rawMirrorConfigText());
    ASSERT_TRUE(expected.result.ok) << expected.result.error;
    ASSERT_TRUE(corpus.result.ok) << corpus.result.error;
    EXPECT_EQ(corpus.result.mappedJointCount, oru::kAvatarBoneCount);
    ASSERT_EQ(corpus.records.size(), expected.records.size());
    for (std::size_t k = 0; k < corpus.records.size(); ++k)
        EXPECT_EQ(corpus.records[k], expected.records[k]) << "frame " << k;

    // The fingers do move in this take, so the comparison sees them.
    const auto rawAt = [&](std::size_t frame, int raw) {
        return corpus.records[frame]["joint_positions"]["raw_" + std::to_string(raw)].get<double>();
    };
    for (const int raw : {int(oru::raw::JointLeftThumb1_1), int(oru::raw::JointLeftIndex1),
                          int(oru::raw::JointRightThumb1_1), int(oru::raw::JointRightIndex1)})
        EXPECT_NE(rawAt(0, raw), rawAt(corpus.records.size() - 1, raw)) << "raw joint " << raw;
}
