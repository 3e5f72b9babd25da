// End to end on 127.0.0.1: the replay server plays a bundled clip, the streaming worker (in
// this process) or vornix-stream (a child process) drives the demo robot from it, and the
// test receives the datagrams as the robot controller would.

#include "output/PreviewWorker.h"

#include "app/AppSettings.h"
#include "engine/src/core/FileUtil.h"
#include "output/StreamingTestSupport.h"
#include "retarget/JointMappingStage.h"
#include "retarget/RetargetConfig.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <dirent.h>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace oru {
namespace {

using test::Datagram;
using test::SteadyClock;
using namespace std::chrono_literals;
using Record = nlohmann::ordered_json;

// Every test finds the demo project and its clips through these build-defined paths, so the tests
// do not depend on the working folder they run from.
const std::filesystem::path kDemoProject = VORNIX_DEMO_PROJECT_DIR;
const std::string kLegsClip = std::string(VORNIX_CLIPS_DIR) + "/legs.bvh";
const std::string kCalmClip = std::string(VORNIX_CLIPS_DIR) + "/calm.bvh";
// The worker's send interval, 1/90 s or about 11.1 ms; the rate check compares the mean gap
// between datagrams against it.
constexpr double kIntervalS = 1.0 / 90.0;

// EXPECT rather than ASSERT, because ASSERT cannot return a value; a read failure fails the test
// but still returns the config, so callers check its joint count before relying on it.
RetargetConfig demoConfig() {
    RetargetConfig config;
    std::string error;
    EXPECT_TRUE(readRetargetConfig(ilx::readTextFile(kDemoProject / "retarget.json"), config, error)) << error;
    return config;
}

// Only the TCP port changes from the defaults; each test passes the port its replay server listens
// on, or a closed port.
MocapConnectionOptions settingsFor(int tcpPort) {
    MocapConnectionOptions settings;
    settings.tcpPort = tcpPort;
    return settings;
}

// Datagrams go to the given port, normally the receiver's own port, so these tests never touch the
// controller's fixed port.
PreviewWorkerOptions toPort(std::uint16_t port) {
    PreviewWorkerOptions options;
    options.destinationPort = port;
    return options;
}

// Counts this process's threads as the entries of /proc/self/task, skipping "." and "..". If the
// folder cannot be opened the result is 0, so a before/after comparison then compares 0 with 0.
std::size_t threadCount() {
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks))
            if (entry->d_name[0] != '.') ++count;
        ::closedir(tasks);
    }
    return count;
}

// Waits for the first datagram whose record has joint positions (the first frames after a
// connection may precede the first avatar update).
std::optional<Record> firstRecordWithJoints(test::UdpReceiver& receiver, SteadyClock::duration timeout) {
    // The deadline is fixed once, so the timeout bounds the whole search, not each receive;
    // receive returns nothing at the deadline and that ends the loop.
    const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
    while (const std::optional<Datagram> datagram = receiver.receive(deadline)) {
        // Parsing without exceptions turns a malformed payload into a discarded value, which is
        // not an object and is skipped instead of aborting the wait.
        Record record = Record::parse(datagram->payload, nullptr, false);
        if (record.is_object() && record["joint_positions"].is_object()) return record;
    }
    return std::nullopt;
}

// The worker runs in this process against the legs clip; the test checks timing, record layout,
// joint limits, speed limits and the direction of the motion.
TEST(StreamingEndToEnd, StreamsCompleteRecordsAtNinetyHertzWithinTheJointLimits) {
    test::ReplayServerProcess server({kLegsClip});
    ASSERT_TRUE(server.ready());
    test::UdpReceiver receiver;
    PreviewWorker worker(toPort(receiver.port()));
    std::string error;
    ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), kDemoProject / "retarget.json", error)) << error;
    // Waiting for the first record with joints first keeps connection setup out of the measured
    // window.
    ASSERT_TRUE(firstRecordWithJoints(receiver, 5s).has_value());
    // At 90 Hz, 5.5 s gives about 495 datagrams, so the check for at least 400 leaves room for a
    // slow machine; at 60 avatar frames per second the same span brings about 330 updates, against
    // the 250 required.
    const std::vector<Datagram> datagrams = receiver.receiveFor(5500ms);

    // Stop plus wait must finish within 200 ms, so the worker must not sit in a long receive or
    // sleep when asked to stop.
    const SteadyClock::time_point stopAt = SteadyClock::now();
    worker.stop();
    worker.wait();
    EXPECT_LT(SteadyClock::now() - stopAt, 200ms);
    const PreviewStatus status = worker.status();
    EXPECT_EQ(status.state, PreviewState::Stopped);
    EXPECT_EQ(status.sendErrors, 0u);
    EXPECT_GE(status.avatarUpdates, 250u);  // the clip plays at 60 frames per second

    // Rate: the mean interval over the whole span is 1/90 s within 2 percent, and never
    // shorter than 1/90 s by more than the wake-up delay of the two end points allows.
    ASSERT_GE(datagrams.size(), 400u);
    // One fewer interval than datagrams: 496 datagrams span 495 gaps.
    const double intervals = static_cast<double>(datagrams.size() - 1);
    const double spanS = std::chrono::duration<double>(datagrams.back().arrival - datagrams.front().arrival).count();
    const double meanIntervalS = spanS / intervals;
    // Two percent of 11.11 ms is about 0.22 ms either way.
    EXPECT_NEAR(meanIntervalS, kIntervalS, 0.02 * kIntervalS);
    constexpr double kLargestWakeUpDelayS = 0.010;
    // A late first datagram can shorten the span by at most the wake-up delay; spread over about
    // 495 intervals, 10 ms allows the mean to drop by only about 0.02 ms, so a sender running
    // ahead of 90 Hz fails.
    EXPECT_GE(meanIntervalS, kIntervalS - kLargestWakeUpDelayS / intervals);

    // The ordered JSON type keeps the keys in payload order, so comparing this list checks both
    // the member set and the order they are written in.
    const std::vector<std::string> members = {"sn", "timestamp", "delta_time", "root_pos_x", "root_pos_y",
                                              "root_pos_z", "root_rot_x", "root_rot_y", "root_rot_z",
                                              "root_rot_w", "joint_positions", "link_poses"};
    const RetargetConfig config = demoConfig();
    ASSERT_EQ(config.retargetJoints.size(), 31u);
    std::optional<Record> previous;
    std::map<std::string, double> smallest;
    std::map<std::string, double> largest;
    for (const Datagram& datagram : datagrams) {
        // One complete compact record per datagram.
        const Record record = Record::parse(datagram.payload, nullptr, false);
        ASSERT_TRUE(record.is_object()) << datagram.payload.substr(0, 200);
        // A compact record has no spaces or line breaks anywhere in the payload.
        ASSERT_EQ(datagram.payload.find_first_of(" \n"), std::string::npos);
        std::vector<std::string> keys;
        for (const auto& [key, value] : record.items()) keys.push_back(key);
        ASSERT_EQ(keys, members);
        // The link pose count stays at 59 however many joints the mapping names.
        ASSERT_EQ(record["link_poses"].size(), 59u);

        const Record& joints = record["joint_positions"];
        ASSERT_EQ(joints.size(), config.retargetJoints.size());
        const double deltaTimeS = record["delta_time"].get<double>();
        // Sends outnumber avatar updates, so consecutive records may repeat a step with the same
        // timestamp; the speed bound is only checked between records of different steps.
        const bool newStep = previous && (*previous)["timestamp"] != record["timestamp"];
        for (const JointMapping& mapping : config.retargetJoints) {
            const Record& value = joints[mapping.retargetJoint];
            ASSERT_TRUE(value.is_number()) << mapping.retargetJoint;
            const double positionRad = value.get<double>();
            ASSERT_TRUE(std::isfinite(positionRad));
            EXPECT_GE(positionRad, double(mapping.min)) << mapping.retargetJoint;
            EXPECT_LE(positionRad, double(mapping.max)) << mapping.retargetJoint;
            if (newStep) {
                const double changeRad = std::abs(positionRad - (*previous)["joint_positions"][mapping.retargetJoint].get<double>());
                // The change since the previous step may not exceed maxSpeed times that step's
                // delta_time, plus 1e-5 for float rounding; for example 9 rad/s over 0.0111 s
                // allows about 0.1 rad.
                EXPECT_LE(changeRad, double(mapping.maxSpeed) * deltaTimeS + 1e-5) << mapping.retargetJoint;
            }
            // emplace stores the first value seen and returns the existing entry afterwards, so
            // the min and max updates work on both the first record and every later one.
            const auto [low, lowAdded] = smallest.emplace(mapping.retargetJoint, positionRad);
            const auto [high, highAdded] = largest.emplace(mapping.retargetJoint, positionRad);
            low->second = std::min(low->second, positionRad);
            high->second = std::max(high->second, positionRad);
        }
        previous = record;
    }
    // The clip squats and steps with the arms hanging 15 degrees out from the body and
    // reaching forward in the squat. On the robot (X forward, Y left, Z up) that is: knees
    // bent positive, hips and shoulders pitched forward (negative about Y), the left arm out
    // to +Y (positive roll about X), the right one to -Y.
    for (const char* side : {"left_", "right_"}) {
        SCOPED_TRACE(side);
        const std::string prefix = side;
        EXPECT_GT(largest[prefix + "knee_joint"], 0.5);
        EXPECT_LT(smallest[prefix + "hip_pitch_joint"], -0.3);
        EXPECT_LT(smallest[prefix + "shoulder_pitch_joint"], -0.3);
    }
    // Roll is checked on opposite sides of zero for the two arms, which catches a sign flipped on
    // either side.
    EXPECT_GT(smallest["left_shoulder_roll_joint"], 0.1);
    EXPECT_LT(largest["right_shoulder_roll_joint"], -0.1);
}

// A second start must read retarget.json again rather than reuse the mapping of the first run.
TEST(StreamingEndToEnd, StopAndStartAgainReloadsRetargetJson) {
    test::ReplayServerProcess server({kCalmClip});
    ASSERT_TRUE(server.ready());
    test::TemporaryFolder project;
    const std::filesystem::path configPath = project.path() / "retarget.json";
    // Working on a copy lets the test rewrite the file without touching the demo project.
    std::filesystem::copy_file(kDemoProject / "retarget.json", configPath);
    test::UdpReceiver receiver;
    PreviewWorker worker(toPort(receiver.port()));
    std::string error;

    ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), configPath, error)) << error;
    const std::optional<Record> before = firstRecordWithJoints(receiver, 5s);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ((*before)["joint_positions"].size(), 31u);
    // The worker is stopped and awaited before the file is rewritten, so the first run cannot see
    // the edited file.
    worker.stop();
    worker.wait();

    // The edited file: only the head, with a fixed offset beyond its range.
    RetargetConfig edited;
    JointMapping head;
    head.rawJoint = 64;  // no source: the offset alone
    head.retargetJoint = "head_yaw_joint";
    head.offset = 30.0f;
    // Without a speed limit the first record already holds the full offset instead of walking
    // there from zero.
    head.useSpeedLimit = false;
    edited.retargetJoints = {head};
    edited.urdfJointNames = {"head_yaw_joint"};
    ilx::writeTextFile(configPath, writeRetargetConfig(edited));

    ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), configPath, error)) << error;
    // Datagrams queued from the first run are dropped so the next record belongs to the restarted
    // run.
    receiver.drain();  // anything of the first run
    const std::optional<Record> after = firstRecordWithJoints(receiver, 5s);
    ASSERT_TRUE(after.has_value());
    // One joint, not 31, shows the mapping was rebuilt from the edited file.
    ASSERT_EQ((*after)["joint_positions"].size(), 1u);
    // The offset is written in degrees and streamed in radians: 30 degrees is about 0.5236 rad.
    EXPECT_NEAR((*after)["joint_positions"]["head_yaw_joint"].get<double>(), 30.0 * 0.017453292, 1e-6);
}

// Seconds of a record's "timestamp" ([seconds, nanoseconds]).
double timestampS(const Record& record) {
    // For example [3, 500000000] gives 3.5 s.
    return record["timestamp"][0].get<double>() + record["timestamp"][1].get<double>() * 1e-9;
}

// Live mapping edits: a posted list is swapped in between two steps without a reload, so the
// solver keeps its time (the timestamps go on) and every joint its previous position (the
// speed limit walks the joint to the new offset); a post for another project changes nothing.
// The limiter view of the worker names the joints the limits hold back meanwhile.
TEST(StreamingEndToEnd, MappingEditsReachTheRunningStreamWithoutAReset) {
    test::ReplayServerProcess server({kCalmClip});
    ASSERT_TRUE(server.ready());
    test::TemporaryFolder project;
    const std::filesystem::path configPath = project.path() / "retarget.json";
    // Walking 30 degrees, about 0.5236 rad, at 0.9 rad/s takes about 0.58 s, roughly 52 steps at
    // 90 Hz.
    constexpr float kMaxSpeedRadS = 0.9f;
    RetargetConfig config;
    JointMapping walked;  // no source: its value is the offset alone
    walked.rawJoint = 64;
    walked.retargetJoint = "head_yaw_joint";
    walked.maxSpeed = kMaxSpeedRadS;
    walked.useAngleLimit = false;
    // 50 degrees is about 0.873 rad, above the 0.5 rad maximum, so the angle limit holds this
    // joint at 0.5 in every record.
    JointMapping held;  // an offset of 50 degrees beyond its upper limit
    held.rawJoint = 64;
    held.retargetJoint = "head_pitch_joint";
    held.offset = 50.0f;
    held.max = 0.5f;
    held.useSpeedLimit = false;
    config.retargetJoints = {walked, held};
    config.urdfJointNames = {"head_yaw_joint", "head_pitch_joint"};
    ilx::writeTextFile(configPath, writeRetargetConfig(config));

    test::UdpReceiver receiver;
    PreviewWorker worker(toPort(receiver.port()));
    std::string error;
    ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), configPath, error)) << error;
    const std::optional<Record> first = firstRecordWithJoints(receiver, 5s);
    ASSERT_TRUE(first.has_value());
    // With offset 0 and no source the yaw starts at exactly zero, which makes any later nonzero
    // value the effect of the edit.
    EXPECT_EQ((*first)["joint_positions"]["head_yaw_joint"].get<double>(), 0.0);
    EXPECT_FLOAT_EQ((*first)["joint_positions"]["head_pitch_joint"].get<float>(), 0.5f);

    // Looks the joint up by name in the worker's limiter snapshot, stopping at the shorter of the
    // two lists; a joint that is not found reads as 0, the same as a joint no limit holds.
    const auto limitersOf = [&](const std::string& joint) {
        JointLimiterSnapshot snapshot;
        worker.jointLimiters(snapshot);
        for (std::size_t i = 0; i < snapshot.jointNames.size() && i < snapshot.limiters.size(); ++i)
            if (snapshot.jointNames[i] == joint) return snapshot.limiters[i];
        return std::uint8_t{0};
    };
    // Before the edit the pitch is held by its angle limit and the yaw, already at its target, by
    // nothing.
    EXPECT_EQ(limitersOf("head_pitch_joint"), kAngleLimit);
    EXPECT_EQ(limitersOf("head_yaw_joint"), 0);

    // Only the yaw offset changes; the target is computed as a float because records are read back
    // as floats for the exact comparison below.
    std::vector<JointMapping> edited = config.retargetJoints;
    edited[0].offset = 30.0f;
    const float targetRad = 30.0f * 0.017453292f;
    // Another project's edit is ignored.
    worker.postMappings(project.path() / "other" / "retarget.json", edited);
    receiver.drain();
    for (const Datagram& datagram : receiver.receiveFor(150ms))
        EXPECT_EQ(Record::parse(datagram.payload)["joint_positions"]["head_yaw_joint"].get<double>(), 0.0);

    // Dropping queued datagrams before the real post makes the collected records start close to
    // the switch.
    receiver.drain();
    worker.postMappings(configPath, edited);
    // From 0 to 30 degrees at 0.9 rad/s: about 0.6 s of speed-limited steps, then held.
    std::vector<Record> records;
    bool speedLimitSeen = false;
    const SteadyClock::time_point deadline = SteadyClock::now() + 5s;
    // The loop ends at the target, at the deadline, or when receive yields nothing.
    while (SteadyClock::now() < deadline) {
        const std::optional<Datagram> datagram = receiver.receive(deadline);
        if (!datagram) break;
        records.push_back(Record::parse(datagram->payload));
        // The limiter view is polled once per datagram; the speed limit bit only has to be seen
        // once during the walk.
        speedLimitSeen |= (limitersOf("head_yaw_joint") & kSpeedLimit) != 0;
        // Stops at the first record that reaches the target exactly.
        if (records.back()["joint_positions"]["head_yaw_joint"].get<float>() == targetRad) break;
    }
    ASSERT_FALSE(records.empty());
    EXPECT_FLOAT_EQ(records.back()["joint_positions"]["head_yaw_joint"].get<float>(), targetRad);
    // About 50 steps at 90 Hz; on a busy machine fewer and longer ones, but never a jump.
    const auto walking = std::count_if(records.begin(), records.end(), [&](const Record& record) {
        const float valueRad = record["joint_positions"]["head_yaw_joint"].get<float>();
        return valueRad > 0.0f && valueRad < targetRad;
    });
    // Records strictly between zero and the target are the intermediate steps; at least three rule
    // out a jump straight to 30 degrees.
    EXPECT_GE(walking, 3) << "the joint jumped instead of walking at its speed limit";
    EXPECT_TRUE(speedLimitSeen);
    double previousS = timestampS(*first);
    float previousRad = 0.0f;
    for (const Record& record : records) {
        const float valueRad = record["joint_positions"]["head_yaw_joint"].get<float>();
        const double timeS = timestampS(record);
        // A reset solver would restart its time, so a timestamp going backwards reveals a reload.
        EXPECT_GE(timeS, previousS) << "the solver was reset";
        // The step measures its time step a little before it stamps the record.
        EXPECT_LE(valueRad - previousRad, kMaxSpeedRadS * float(timeS - previousS + 0.005));
        // The pitch keeps its clamped value throughout, so swapping the list did not disturb the
        // other joint.
        EXPECT_FLOAT_EQ(record["joint_positions"]["head_pitch_joint"].get<float>(), 0.5f);
        previousS = timeS;
        previousRad = valueRad;
    }
    // Held at the target, it is no longer marked; the pitch still is.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(limitersOf("head_yaw_joint"), 0);
    EXPECT_EQ(limitersOf("head_pitch_joint"), kAngleLimit);
    worker.stop();
    worker.wait();
    // Once the worker has stopped, its limiter view is empty.
    JointLimiterSnapshot ended;
    worker.jointLimiters(ended);
    EXPECT_TRUE(ended.jointNames.empty() && ended.limiters.empty());
}

TEST(StreamingEndToEnd, ClosedReceivingPortDoesNotStopTheStream) {
    test::ReplayServerProcess server({kCalmClip});
    ASSERT_TRUE(server.ready());
    // Nothing listens on this UDP port, so sends are refused until the receiver binds it later.
    const std::uint16_t port = test::closedPort(SOCK_DGRAM);
    PreviewWorker worker(toPort(port));
    std::string error;

    // Standard error is captured so the number of reported send errors can be counted.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), kDemoProject / "retarget.json", error)) << error;
    // About 1.5 s of refused sends at 90 Hz is over 100 attempts, far above the 10 errors
    // required.
    std::this_thread::sleep_for(1500ms);
    const PreviewStatus refused = worker.status();
    // Binding the same port stands for the controller coming up; the stream must reach it without
    // a restart.
    test::UdpReceiver receiver(port);  // the controller comes up
    ASSERT_TRUE(receiver.bound());
    const std::size_t received = receiver.receiveFor(1s).size();
    worker.stop();
    worker.wait();
    const std::string errorOutput = testing::internal::GetCapturedStderr();

    // The message carries the errno number, not its text.
    const std::string message = "Failed to send data: " + std::to_string(ECONNREFUSED);
    EXPECT_EQ(refused.state, PreviewState::Streaming);
    EXPECT_GT(refused.sendErrors, 10u);
    EXPECT_EQ(refused.lastError, message);
    EXPECT_GE(received, 80u);  // the stream went on
    // Reported, at most once a second.
    const std::size_t lines = static_cast<std::size_t>(std::count(errorOutput.begin(), errorOutput.end(), '\n'));
    EXPECT_NE(errorOutput.find(message + "\n"), std::string::npos) << errorOutput;
    // The run lasts about 2.5 s, so reporting at most once a second allows no more than about
    // three lines.
    EXPECT_LE(lines, 3u) << errorOutput;
}

TEST(StreamingEndToEnd, ServerDownEndsTheWorkerWithAMessageAndTheProcessGoesOn) {
    test::UdpReceiver receiver;
    PreviewWorker worker(toPort(receiver.port()));
    std::string error;
    // start succeeds even though nothing listens on the TCP port; the connection failure shows up
    // later in the worker's status instead.
    ASSERT_TRUE(worker.start(settingsFor(test::closedPort(SOCK_STREAM)), kDemoProject / "retarget.json", error));
    const SteadyClock::time_point deadline = SteadyClock::now() + 5s;
    while (worker.running() && SteadyClock::now() < deadline) std::this_thread::sleep_for(10ms);
    worker.wait();
    const PreviewStatus status = worker.status();
    EXPECT_EQ(status.state, PreviewState::Failed);
    EXPECT_EQ(status.lastError, "Mocap connection failed: ILMXApplication_004 open failed with code 6");
    EXPECT_EQ(status.framesSent, 0u);
    // No datagram reaches the receiver, matching framesSent of zero.
    EXPECT_FALSE(receiver.receive(SteadyClock::now() + 50ms).has_value());
}

// Each 10th cycle sleeps 20 ms so some runs get as far as streaming while the rest stop during
// connection.
TEST(StreamingEndToEnd, QuickStopStartCyclesLeaveNoThreadBehind) {
    test::ReplayServerProcess server({kCalmClip});
    ASSERT_TRUE(server.ready());
    test::UdpReceiver receiver;
    // Counted after the server and receiver exist, so the comparison covers only threads the
    // worker creates.
    const std::size_t threadsBefore = threadCount();
    {
        PreviewWorker worker(toPort(receiver.port()));
        std::string error;
        for (int cycle = 0; cycle < 100; ++cycle) {
            ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), kDemoProject / "retarget.json", error)) << error;
            if (cycle % 10 == 9) std::this_thread::sleep_for(20ms);  // now and then a run that streams
            worker.stop();
        }
        // No wait between cycles, so each start must cope with a run that is still stopping; the
        // single wait comes after the last stop.
        worker.wait();
        const PreviewStatus status = worker.status();
        EXPECT_EQ(status.state, PreviewState::Stopped) << status.lastError;
        EXPECT_EQ(status.sendErrors, 0u);
        // A fresh start after the storm streams normally.
        receiver.drain();
        ASSERT_TRUE(worker.start(settingsFor(server.tcpPort()), kDemoProject / "retarget.json", error)) << error;
        EXPECT_TRUE(firstRecordWithJoints(receiver, 3s).has_value());
    }
    // The worker has been destroyed here, so a thread count above the earlier one means a thread
    // outlived it.
    EXPECT_EQ(threadCount(), threadsBefore);
}

// ---- vornix-stream, the headless program ------------------------------------------------

TEST(StreamingEndToEnd, HeadlessProgramStreamsToTheControllerPortAndStopsOnSigterm) {
    test::UdpReceiver controller(kRobotControllerPort);
    // The headless program always sends to this fixed port, so the test must own it or skip.
    if (!controller.bound()) GTEST_SKIP() << "127.0.0.1:9870 is in use; the program's port is fixed";
    test::ReplayServerProcess server({kLegsClip});
    ASSERT_TRUE(server.ready());
    test::TemporaryFolder folder;
    // An empty settings object leaves every setting at its default.
    ilx::writeTextFile(folder.path() / "settings.json", "{}");

    test::ChildProcess stream({VORNIX_STREAM_EXE, "--settings", (folder.path() / "settings.json").string(),
                               "--tcp-port", std::to_string(server.tcpPort()), kDemoProject.string()});
    ASSERT_TRUE(stream.started());
    // The status line with "frames sent" also has to report a live connection and zero send
    // errors.
    const std::optional<std::string> status = stream.waitForLine("frames sent", SteadyClock::now() + 5s);
    ASSERT_TRUE(status.has_value()) << stream.output();
    EXPECT_NE(status->find("mocap connected"), std::string::npos) << *status;
    EXPECT_NE(status->find("send errors 0"), std::string::npos) << *status;
    // Draining first makes the 1 s count cover steady streaming only; 80 to 92 datagrams brackets
    // 90 Hz within about ten percent.
    controller.drain();
    const std::size_t received = controller.receiveFor(1s).size();
    EXPECT_GE(received, 80u);
    EXPECT_LE(received, 92u);

    // SIGTERM is the normal stop: the program has to exit with 0 and print its stopped line.
    stream.signal(SIGTERM);
    ASSERT_TRUE(stream.waitForExit(SteadyClock::now() + 3s));
    EXPECT_EQ(stream.exitCode(), 0) << stream.errorOutput();
    EXPECT_NE(stream.output().find("vornix-stream: stopped"), std::string::npos) << stream.output();
}

TEST(StreamingEndToEnd, HeadlessProgramRecordsEveryStreamedFrameAndSavesTheTakeOnSigterm) {
    test::UdpReceiver controller(kRobotControllerPort);
    if (!controller.bound()) GTEST_SKIP() << "127.0.0.1:9870 is in use; the program's port is fixed";
    test::ReplayServerProcess server({kLegsClip});
    ASSERT_TRUE(server.ready());
    test::TemporaryFolder folder;
    ilx::writeTextFile(folder.path() / "settings.json", "{}");
    const std::filesystem::path takes = folder.path() / "takes";

    test::ChildProcess stream({VORNIX_STREAM_EXE, "--settings", (folder.path() / "settings.json").string(), "--tcp-port",
                               std::to_string(server.tcpPort()), "--record", takes.string(), kDemoProject.string()});
    ASSERT_TRUE(stream.started());
    const std::optional<std::string> status = stream.waitForLine("frames sent", SteadyClock::now() + 5s);
    ASSERT_TRUE(status.has_value()) << stream.output();
    EXPECT_NE(status->find("recording "), std::string::npos) << *status;
    EXPECT_NE(status->find(" frames, "), std::string::npos) << *status;
    // SIGTERM must also save the take before the program exits.
    stream.signal(SIGTERM);
    ASSERT_TRUE(stream.waitForExit(SteadyClock::now() + 5s));
    EXPECT_EQ(stream.exitCode(), 0) << stream.errorOutput();
    EXPECT_NE(stream.output().find("vornix-stream: take saved: " + takes.string()), std::string::npos) << stream.output();

    // Every datagram the controller got is a record of the take, in order, and nothing else.
    std::vector<Datagram> datagrams = controller.receiveFor(200ms);
    std::vector<std::filesystem::path> jsonFiles;
    std::vector<std::filesystem::path> csvFiles;
    for (const auto& entry : std::filesystem::directory_iterator(takes))
        (entry.path().extension() == ".json" ? jsonFiles : csvFiles).push_back(entry.path());
    ASSERT_EQ(jsonFiles.size(), 1u);
    ASSERT_EQ(csvFiles.size(), 1u);
    EXPECT_EQ(jsonFiles[0].stem(), csvFiles[0].stem());
    const Record take = Record::parse(ilx::readTextFile(jsonFiles[0]));
    ASSERT_GE(datagrams.size(), 80u);
    // Each datagram must equal the take frame at the same index, compared as parsed JSON, so order
    // and content both match.
    ASSERT_EQ(take["frames"].size(), datagrams.size());
    for (std::size_t i = 0; i < datagrams.size(); ++i)
        ASSERT_EQ(take["frames"][i], Record::parse(datagrams[i].payload)) << i;
    const std::string csv = ilx::readTextFile(csvFiles[0]);
    // One CSV line per frame plus one header line.
    EXPECT_EQ(static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n')), datagrams.size() + 1);
}

// Started before its server, the program waits (one attempt a second) and streams once the
// server is up; a stop during the wait ends it at once, as a stop.
TEST(StreamingEndToEnd, HeadlessProgramWaitsForItsMocapServer) {
    test::TemporaryFolder folder;
    ilx::writeTextFile(folder.path() / "settings.json", "{}");
    const std::string settingsArgument = (folder.path() / "settings.json").string();
    // Nothing listens on this TCP port yet, so the program has to wait.
    const std::uint16_t port = test::closedPort(SOCK_STREAM);
    const std::string waiting = "waiting for the mocap server at 127.0.0.1:" + std::to_string(port);
    {
        SCOPED_TRACE("SIGTERM during the wait");
        test::ChildProcess stream({VORNIX_STREAM_EXE, "--settings", settingsArgument, "--tcp-port",
                                   std::to_string(port), kDemoProject.string()});
        // SIGTERM is sent only after the waiting line appears, so it arrives during the wait.
        ASSERT_TRUE(stream.waitForLine(waiting, SteadyClock::now() + 10s).has_value()) << stream.output();
        stream.signal(SIGTERM);
        ASSERT_TRUE(stream.waitForExit(SteadyClock::now() + 3s));
        EXPECT_EQ(stream.exitCode(), 0) << stream.errorOutput();
    }
    {
        SCOPED_TRACE("the server comes up late");
        test::ChildProcess stream({VORNIX_STREAM_EXE, "--settings", settingsArgument, "--tcp-port",
                                   std::to_string(port), kDemoProject.string()});
        ASSERT_TRUE(stream.waitForLine(waiting, SteadyClock::now() + 10s).has_value()) << stream.output();
        // The replay server takes the very port the program keeps trying; UDP port 0 lets the
        // system choose that one.
        test::ChildProcess server({VORNIX_REPLAY_EXE, "--tcp-port", std::to_string(port), "--udp-port", "0",
                                   "--quiet", kLegsClip});
        // Another process may take the port between the closed-port probe and the server's bind,
        // which is not a failure of the program.
        if (!server.waitForLine("listening", SteadyClock::now() + 5s))
            GTEST_SKIP() << "port " << port << " was taken in the meantime";
        // Within two attempts of the server coming up; the bound only guards a hung program.
        const std::optional<std::string> streaming = stream.waitForLine("mocap connected", SteadyClock::now() + 10s);
        ASSERT_TRUE(streaming.has_value()) << stream.output();
        // The "mocap connected" status line also reports frames sent, so streaming has begun, not
        // just the connection.
        EXPECT_NE(streaming->find("frames sent"), std::string::npos) << *streaming;
        stream.signal(SIGTERM);
        ASSERT_TRUE(stream.waitForExit(SteadyClock::now() + 3s));
        EXPECT_EQ(stream.exitCode(), 0) << stream.errorOutput();
    }
}

TEST(StreamingEndToEnd, HeadlessProgramExitsNonZeroWhenStreamingCannotStart) {
    test::TemporaryFolder folder;
    ilx::writeTextFile(folder.path() / "settings.json", "{}");
    const std::string settingsArgument = (folder.path() / "settings.json").string();
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string message;
    };
    // Each case gives the command line, the expected exit code and a piece of standard error;
    // 70000 is above the largest port number, 65535.
    const std::vector<Case> cases = {
        {"no retarget.json", {VORNIX_STREAM_EXE, "--settings", settingsArgument, folder.path().string()}, 2,
         "Failed to open file: " + (folder.path() / "retarget.json").string()},
        {"bad settings file", {VORNIX_STREAM_EXE, "--settings", settingsArgument + ".missing", kDemoProject.string()},
         2, "not read: Failed to open file: "},
        {"bad command line", {VORNIX_STREAM_EXE, "--tcp-port", "70000", kDemoProject.string()}, 2,
         "--tcp-port needs a port number"},
        {"no project", {VORNIX_STREAM_EXE}, 2, "no project folder given"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ChildProcess stream(c.arguments);
        ASSERT_TRUE(stream.waitForExit(SteadyClock::now() + 10s));
        EXPECT_EQ(stream.exitCode(), c.exitCode);
        EXPECT_NE(stream.errorOutput().find(c.message), std::string::npos) << stream.errorOutput();
    }

    // --help exits with 0 and prints its usage on standard output, not standard error.
    test::ChildProcess help({VORNIX_STREAM_EXE, "--help"});
    ASSERT_TRUE(help.waitForExit(SteadyClock::now() + 5s));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_NE(help.output().find("usage: vornix-stream [options] PROJECT_FOLDER"), std::string::npos);
}

TEST(StreamingEndToEnd, HeadlessProgramCreatesSettingsJsonBesideItselfOnFirstRun) {
    // A copy of the program in a folder of its own, so the test owns "settings.json" there.
    test::TemporaryFolder folder;
    const std::filesystem::path program = folder.path() / "vornix-stream";
    std::filesystem::copy_file(VORNIX_STREAM_EXE, program);
    // Owner execute permission is added so the copy can be started whatever permissions it was
    // given.
    std::filesystem::permissions(program, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);

    // No --settings argument, so the program uses settings.json beside itself and creates it; the
    // project folder does not exist, which ends the run with 2.
    test::ChildProcess stream({program.string(), (folder.path() / "no-project").string()});
    ASSERT_TRUE(stream.waitForExit(SteadyClock::now() + 10s));
    EXPECT_EQ(stream.exitCode(), 2);  // no project there
    const std::string settings = ilx::readTextFile(folder.path() / "settings.json");
    const AppSettings loaded = settingsFromJsonText(settings);
    // The created file has to hold exactly the first-run settings.
    EXPECT_EQ(loaded, firstRunSettings());
    // The output reports the default mocap TCP endpoint from those first-run settings.
    EXPECT_NE(stream.output().find("mocap TCP 127.0.0.1:7003"), std::string::npos) << stream.output();
}

} // namespace
} // namespace oru
