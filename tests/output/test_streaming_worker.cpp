// The streaming worker against a scripted mocap SDK: what starts it, what ends it, and how it
// reports. Datagrams go to a receiver of the test on an ephemeral port.

#include "output/PreviewWorker.h"

#include "output/MotionRecorder.h"
#include "engine/src/core/FileUtil.h"
#include "mocap/FakeLumivo.h"
#include "output/StreamingTestSupport.h"
#include "retarget/JointMappingStage.h"
#include "retarget/RetargetConfig.h"
#include "retarget/SkeletonTables.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <string>

namespace oru {
namespace {

using test::SteadyClock;
using namespace std::chrono_literals;

test::FakeLumivo& fake() { return test::fakeLumivo(); }

// Polls the worker's status until `done` holds or the deadline passes.
bool waitForStatus(const PreviewWorker& worker, const std::function<bool(const PreviewStatus&)>& done,
                   SteadyClock::duration timeout) {
    const SteadyClock::time_point deadline = SteadyClock::now() + timeout;
    while (SteadyClock::now() < deadline) {
        if (done(worker.status())) return true;
        std::this_thread::sleep_for(5ms);
    }
    return done(worker.status());
}

std::size_t countCalls(const std::string& name) {
    return static_cast<std::size_t>(std::count(fake().calls.begin(), fake().calls.end(), name));
}

class PreviewWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fake() = test::FakeLumivo{};
        ASSERT_TRUE(receiver_.bound());
        RetargetConfig config;
        JointMapping elbow;
        elbow.rawJoint = raw::JointLeftElbow;
        elbow.retargetJoint = "left_elbow_joint";
        config.retargetJoints.push_back(elbow);
        config.urdfJointNames.push_back("left_elbow_joint");
        ilx::writeTextFile(configPath(), writeRetargetConfig(config));
    }

    PreviewWorkerOptions options() {
        PreviewWorkerOptions options;
        options.destinationPort = receiver_.port();
        options.sdk = test::fakeLumivoEntryPoints();
        return options;
    }
    std::filesystem::path configPath() const { return folder_.path() / "retarget.json"; }

    test::TemporaryFolder folder_;
    test::UdpReceiver receiver_;
    MocapConnectionOptions settings_;
};

TEST_F(PreviewWorkerTest, UnreadableRetargetJsonStartsNothing) {
    PreviewWorker worker(options());
    std::string error;
    const std::filesystem::path missing = folder_.path() / "missing" / "retarget.json";
    EXPECT_FALSE(worker.start(settings_, missing, error));
    EXPECT_EQ(error, "Failed to open file: " + missing.string());
    EXPECT_FALSE(worker.running());
    EXPECT_EQ(worker.status().state, PreviewState::Idle);
    EXPECT_TRUE(fake().calls.empty());  // no connection was attempted
    EXPECT_FALSE(receiver_.receive(SteadyClock::now() + 100ms).has_value());
}

TEST_F(PreviewWorkerTest, RetargetJsonIsTakenUpToOneMebibyteMinusOneAndRefusedBeyond) {
    // A valid configuration padded with white space to the exact size.
    const std::string text = ilx::readTextFile(configPath());
    const auto padded = [&](std::size_t size) { return text + std::string(size - text.size(), ' '); };
    PreviewWorker worker(options());
    std::string error;

    ilx::writeTextFile(configPath(), padded(PreviewWorker::kMaxRetargetJsonBytes));
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_TRUE(receiver_.receive(SteadyClock::now() + 2s).has_value());
    worker.stop();
    worker.wait();
    EXPECT_EQ(worker.status().state, PreviewState::Stopped);

    ilx::writeTextFile(configPath(), padded(PreviewWorker::kMaxRetargetJsonBytes + 1));
    const std::size_t callsBefore = fake().calls.size();
    EXPECT_FALSE(worker.start(settings_, configPath(), error));
    EXPECT_NE(error.find("is too large: 1048576 bytes"), std::string::npos) << error;
    EXPECT_NE(error.find("at most 1048575"), std::string::npos) << error;
    EXPECT_EQ(fake().calls.size(), callsBefore);
    EXPECT_FALSE(worker.running());
}

TEST_F(PreviewWorkerTest, InvalidRetargetJsonStartsNothingAndSaysWhy) {
    PreviewWorker worker(options());
    std::string error;
    for (const std::string& text : {std::string("{\"hipsHeight\": 1.0,}"), std::string("{} x"),
                                   std::string("{\"retargetJoints\": 5}"), std::string("{}\0{}", 5)}) {
        ilx::writeTextFile(configPath(), text);
        EXPECT_FALSE(worker.start(settings_, configPath(), error)) << text;
        EXPECT_NE(error.find("is not a valid retarget configuration: "), std::string::npos) << error;
    }
    EXPECT_TRUE(fake().calls.empty());
}

// Each failure inside a run ends that run with a message naming the call and its code; the
// connection is torn down and the process goes on.
TEST_F(PreviewWorkerTest, SdkFailuresEndTheRunWithTheirCode) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"open", [] { fake().failures["application.open"] = LMX_E_CONNECT_FAILED; },
         "Mocap connection failed: ILMXApplication_004 open failed with code 6"},
        {"poll", [] { fake().pollCode = LMX_E_INTERNAL; },
         "ILMXApplication_004 poll events failed with code 13"},
        {"intake", [] {
             test::FakeJoint hips;
             hips.tag = bone::Hips;
             hips.globalRotationCode = LMX_E_OUT_OF_RANGE;
             fake().joints = {hips};
             fake().events = {test::avatarUpdatedEvent(77)};
         },
         "ILMXJoint_004 value failed with code 8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake() = test::FakeLumivo{};
        c.arrange();
        PreviewWorker worker(options());
        std::string error;
        ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
        ASSERT_TRUE(waitForStatus(worker, [](const PreviewStatus& s) { return s.state == PreviewState::Failed; }, 3s));
        worker.wait();
        const PreviewStatus status = worker.status();
        EXPECT_EQ(status.lastError, c.expected);
        EXPECT_EQ(status.mocap, MocapLinkState::Closed);
        EXPECT_FALSE(worker.running());
        EXPECT_TRUE(fake().liveApplications.empty());  // nothing of the connection is left
        EXPECT_TRUE(fake().liveSettings.empty());
    }
}

TEST_F(PreviewWorkerTest, EveryPendingAvatarUpdateIsTakenInBeforeTheFirstSend) {
    test::FakeJoint hips;
    hips.tag = bone::Hips;
    fake().joints = {hips};
    for (LMXHandle avatar = 1; avatar <= 5; ++avatar) fake().events.push_back(test::avatarUpdatedEvent(avatar));
    fake().events.push_back(test::noticeEvent(3));  // other kinds are passed over
    PreviewWorker worker(options());
    std::string error;
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_TRUE(receiver_.receive(SteadyClock::now() + 2s).has_value());
    EXPECT_EQ(worker.status().avatarUpdates, 5u);
    EXPECT_EQ(worker.status().mocap, MocapLinkState::Connected);
    worker.stop();
    worker.wait();
    EXPECT_EQ(countCalls("avatar.joints"), 5u);
}

// The fake avatar at rest, every position given in another unit: `unitsPerCentimetre` of it
// make a centimetre.
std::vector<test::FakeJoint> restAvatarIn(double unitsPerCentimetre) {
    std::vector<test::FakeJoint> joints = test::fakeAvatarPose(test::FakeAvatarPose::Rest);
    for (test::FakeJoint& joint : joints) {
        for (float& v : joint.localPositionCm)
            v = float(double(v) * unitsPerCentimetre);
        for (float& v : joint.globalPositionCm)
            v = float(double(v) * unitsPerCentimetre);
    }
    return joints;
}

// The first datagram of a run that takes one avatar update, as JSON.
nlohmann::json firstRecord(PreviewWorker& worker, const MocapConnectionOptions& settings,
                           const std::filesystem::path& config, test::UdpReceiver& receiver) {
    fake().events = {test::avatarUpdatedEvent(1)};
    std::string error;
    EXPECT_TRUE(worker.start(settings, config, error)) << error;
    const std::optional<test::Datagram> datagram = receiver.receive(SteadyClock::now() + 2s);
    worker.stop();
    worker.wait();
    return datagram ? nlohmann::json::parse(datagram->payload) : nlohmann::json();
}

// The server's unit from the settings ("positionUnit"): the fake avatar's hips stand 96 cm
// high, so the robot's root does at 0.96 m in whatever unit the server sends them, when the
// setting names that unit or is auto.
TEST_F(PreviewWorkerTest, PositionsAreReadInTheServersUnitFromTheSettings) {
    const struct {
        LengthUnit setting;
        double unitsPerCentimetre;
        double rootHeightM;
    } cases[] = {
        {LengthUnit::Centimetre, 1.0, 0.96},   {LengthUnit::Metre, 0.01, 0.96},
        {LengthUnit::Millimetre, 10.0, 0.96},  {LengthUnit::Inch, 1.0 / 2.54, 0.96},
        {LengthUnit::Auto, 0.01, 0.96},        {LengthUnit::Auto, 1.0 / 2.54, 0.96},
        {LengthUnit::Auto, 1.0, 0.96},         {LengthUnit::Auto, 0.45 / 2.54, 0.96},
        // Read as the default centimetres, metres put the robot a metre lower.
        {LengthUnit::Centimetre, 0.01, 0.0096},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(lengthUnitName(c.setting)) + " setting, " + std::to_string(c.unitsPerCentimetre) +
                     " units per cm");
        fake() = test::FakeLumivo{};
        fake().joints = restAvatarIn(c.unitsPerCentimetre);
        MocapConnectionOptions settings = settings_;
        settings.positionUnit = c.setting;
        PreviewWorker worker(options());
        const nlohmann::json record = firstRecord(worker, settings, configPath(), receiver_);
        ASSERT_TRUE(record.contains("root_pos_z"));
        EXPECT_NEAR(record["root_pos_z"].get<double>(), c.rootHeightM, 1e-5);
        // The thigh, in the record's axes, scales alike.
        EXPECT_NEAR(record["link_poses"]["LeftLeg"][2].get<double>(), -0.42 * c.rootHeightM / 0.96, 1e-6);
    }
}

// Root scale auto: the robot's leg over the performer's rest leg of the first update, hips to
// feet (here 88.46 cm, in whatever unit the server sends); the root scales about its ground
// point, so the hips' height does.
TEST_F(PreviewWorkerTest, RootScaleAutoTakesThePerformersLegFromTheFirstUpdate) {
    const double performerLegM = std::hypot(9.0, 88.0) / 100.0;
    for (const double unitsPerCentimetre : {1.0, 0.01}) {
        SCOPED_TRACE(unitsPerCentimetre);
        fake() = test::FakeLumivo{};
        fake().joints = restAvatarIn(unitsPerCentimetre);
        MocapConnectionOptions settings = settings_;
        settings.positionUnit = LengthUnit::Auto;
        PreviewWorker worker(options());
        worker.setAutomaticRootScale(0.76);
        const nlohmann::json record = firstRecord(worker, settings, configPath(), receiver_);
        ASSERT_TRUE(record.contains("root_pos_z"));
        EXPECT_NEAR(record["root_pos_z"].get<double>(), 0.96 * 0.76 / performerLegM, 1e-5);
    }
    // Off again: the file's scale of 1.
    fake() = test::FakeLumivo{};
    fake().joints = restAvatarIn(1.0);
    PreviewWorker worker(options());
    worker.setAutomaticRootScale(0.0);
    EXPECT_NEAR(firstRecord(worker, settings_, configPath(), receiver_)["root_pos_z"].get<double>(), 0.96, 1e-6);
}

TEST_F(PreviewWorkerTest, LostConnectionIsOpenedAgainWhileFramesKeepGoing) {
    fake().events = {test::errorEvent(LMX_ERROR_CONNECTION_LOST)};
    PreviewWorker worker(options());
    std::string error;
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_TRUE(waitForStatus(worker, [](const PreviewStatus& s) { return s.mocap == MocapLinkState::Lost; }, 2s));
    EXPECT_EQ(worker.status().lastError, "Mocap connection lost");
    // Frames keep going out while the connection is away.
    const std::size_t framesWhileLost = receiver_.receiveFor(500ms).size();
    EXPECT_GE(framesWhileLost, 20u);
    ASSERT_TRUE(waitForStatus(worker, [](const PreviewStatus& s) { return s.mocap == MocapLinkState::Connected; }, 2s));
    EXPECT_EQ(worker.status().state, PreviewState::Streaming);
    worker.stop();
    worker.wait();

    // open, then close and destroy of the lost one, then a new one is opened.
    EXPECT_EQ(countCalls("application.open"), 2u);
    EXPECT_EQ(countCalls("application.close"), 2u);  // the lost one and the last one
    EXPECT_TRUE(fake().liveApplications.empty());
    EXPECT_EQ(worker.status().state, PreviewState::Stopped);
}

TEST_F(PreviewWorkerTest, StopIsPromptAndNothingIsSentAfterwards) {
    PreviewWorker worker(options());
    std::string error;
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_GE(receiver_.receiveFor(300ms).size(), 10u);

    const SteadyClock::time_point stopAt = SteadyClock::now();
    worker.stop();
    EXPECT_FALSE(worker.running());
    worker.wait();
    EXPECT_LT(SteadyClock::now() - stopAt, 200ms);
    receiver_.drain();  // what was sent before the stop
    EXPECT_TRUE(receiver_.receiveFor(150ms).empty());
    const PreviewStatus status = worker.status();
    EXPECT_EQ(status.state, PreviewState::Stopped);
    EXPECT_TRUE(status.lastError.empty());
    EXPECT_EQ(status.sendErrors, 0u);
    EXPECT_EQ(countCalls("application.close"), 1u);
    EXPECT_TRUE(fake().liveApplications.empty());
}

// A new start with a file that cannot be streamed must not stop the robot that is moving.
TEST_F(PreviewWorkerTest, ARefusedRestartKeepsTheRunningStream) {
    PreviewWorker worker(options());
    std::string error;
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_TRUE(receiver_.receive(SteadyClock::now() + 2s).has_value());

    const std::string broken[] = {"{\"retargetJoints\": 5}", ""};
    for (const std::string& text : broken) {
        SCOPED_TRACE(text);
        if (text.empty()) {
            std::filesystem::remove(configPath());
        } else {
            ilx::writeTextFile(configPath(), text);
        }
        EXPECT_FALSE(worker.start(settings_, configPath(), error));
        EXPECT_FALSE(error.empty());
        EXPECT_TRUE(worker.running());
        EXPECT_EQ(worker.status().state, PreviewState::Streaming);
        receiver_.drain();
        EXPECT_GE(receiver_.receiveFor(200ms).size(), 10u);
    }
    EXPECT_EQ(countCalls("application.close"), 0u);
}

TEST_F(PreviewWorkerTest, TheStreamGoesOnThroughARecordersStartAndStop) {
    // Every streamed frame reaches the listener, on the worker's thread, after its datagram.
    std::atomic<std::uint64_t> framesHeard{0};
    PreviewWorkerOptions workerOptions = options();
    workerOptions.frameStreamed = [&framesHeard](const Robot&) { ++framesHeard; };
    PreviewWorker worker(workerOptions);
    std::string error;
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_TRUE(receiver_.receive(SteadyClock::now() + 2s).has_value());

    // The editor records its own Robot meanwhile, keeping its frames off the worker's port.
    MotionRecorderOptions recorderOptions;
    recorderOptions.destinationPort = receiver_.port();
    MotionRecorder recorder(recorderOptions);
    recorder.setSendDatagrams(false);
    Robot editorRobot;
    ASSERT_TRUE(recorder.start(folder_.path(), error)) << error;
    std::vector<test::Datagram> during = receiver_.receiveFor(100ms);
    for (int i = 0; i < 3; ++i) recorder.capture(editorRobot);
    recorder.stop();
    recorder.waitForSaves();
    EXPECT_EQ(recorder.takeSavedTakes().at(0).frameCount, 3u);
    const std::vector<test::Datagram> after = receiver_.receiveFor(200ms);
    during.insert(during.end(), after.begin(), after.end());

    EXPECT_GE(after.size(), 10u) << "the stream stopped with the recorder";
    for (const test::Datagram& datagram : during)
        ASSERT_EQ(datagram.payload.find('\n'), std::string::npos) << "an indented record reached the robot";
    worker.stop();
    worker.wait();
    const PreviewStatus status = worker.status();
    EXPECT_EQ(status.sendErrors, 0u);
    EXPECT_EQ(status.state, PreviewState::Stopped);
    EXPECT_EQ(framesHeard.load(), status.framesSent);
}

TEST_F(PreviewWorkerTest, DestroyingARunningWorkerEndsItsThread) {
    {
        PreviewWorker worker(options());
        std::string error;
        ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
        ASSERT_TRUE(receiver_.receive(SteadyClock::now() + 2s).has_value());
    }
    // The thread has been joined and torn down: the connection is gone, nothing more arrives.
    EXPECT_TRUE(fake().liveApplications.empty());
    receiver_.drain();
    EXPECT_TRUE(receiver_.receiveFor(100ms).empty());
}


// A mapping edit goes out at the next send even when no avatar update comes (a slow source):
// only the mapping runs again, once. Sends without an update and without an edit repeat the
// last record byte for byte, as they always did.
TEST_F(PreviewWorkerTest, AnEditGoesOutAtTheNextSendWithoutANewAvatarUpdate) {
    RetargetConfig config;
    std::string error;
    ASSERT_TRUE(readRetargetConfig(ilx::readTextFile(configPath()), config, error)) << error;
    JointMapping wrist;  // no source: the value is the offset alone
    wrist.rawJoint = 64;
    wrist.retargetJoint = "left_wrist_joint";
    wrist.useSpeedLimit = false;
    config.retargetJoints.push_back(wrist);
    config.urdfJointNames.push_back("left_wrist_joint");
    ilx::writeTextFile(configPath(), writeRetargetConfig(config));
    fake().joints = test::fakeAvatarPose(test::FakeAvatarPose::Rest);
    fake().events = {test::avatarUpdatedEvent(1)};  // the only update of the run

    PreviewWorker worker(options());
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    const std::optional<test::Datagram> first = receiver_.receive(SteadyClock::now() + 2s);
    ASSERT_TRUE(first.has_value());
    const nlohmann::json firstRecord = nlohmann::json::parse(first->payload);
    ASSERT_TRUE(firstRecord["joint_positions"].contains("left_elbow_joint")) << first->payload;
    const std::vector<test::Datagram> unedited = receiver_.receiveFor(100ms);
    EXPECT_GE(unedited.size(), 4u);
    for (const test::Datagram& datagram : unedited) ASSERT_EQ(datagram.payload, first->payload);

    std::vector<JointMapping> edited = config.retargetJoints;
    edited.back().offset = 20.0f;
    receiver_.drain();
    worker.postMappings(configPath(), edited);
    // The edited record follows at once: at most one or two sent before the post arrive first.
    std::optional<test::Datagram> remapped;
    for (int received = 0; received < 3 && !remapped; ++received) {
        std::optional<test::Datagram> datagram = receiver_.receive(SteadyClock::now() + 1s);
        ASSERT_TRUE(datagram.has_value());
        if (datagram->payload != first->payload) remapped = std::move(datagram);
    }
    ASSERT_TRUE(remapped.has_value()) << "the edit waited for an avatar update";
    EXPECT_EQ(worker.status().avatarUpdates, 1u);
    const nlohmann::json record = nlohmann::json::parse(remapped->payload);
    EXPECT_FLOAT_EQ(record["joint_positions"]["left_wrist_joint"].get<float>(), 20.0f * 0.017453292f);
    EXPECT_EQ(record["joint_positions"]["left_elbow_joint"], firstRecord["joint_positions"]["left_elbow_joint"]);
    const auto nanoseconds = [](const nlohmann::json& r) {
        return r["timestamp"][0].get<std::int64_t>() * 1000000000 + r["timestamp"][1].get<std::int64_t>();
    };
    EXPECT_GT(nanoseconds(record), nanoseconds(firstRecord));
    // One re-mapped frame, then repeats of it until the next update or edit.
    const std::vector<test::Datagram> after = receiver_.receiveFor(100ms);
    EXPECT_GE(after.size(), 4u);
    for (const test::Datagram& datagram : after) ASSERT_EQ(datagram.payload, remapped->payload);
    worker.stop();
    worker.wait();
}


// The limiter view is taken only while something shows it: with the notes off the snapshot
// stays empty; on again, the next frame solved (here a re-mapped one) is noted.
TEST_F(PreviewWorkerTest, LimiterViewStaysEmptyWhileItsNotesAreOff) {
    RetargetConfig config;
    std::string error;
    ASSERT_TRUE(readRetargetConfig(ilx::readTextFile(configPath()), config, error)) << error;
    config.retargetJoints.front().min = config.retargetJoints.front().max = 0.2f;  // always held
    ilx::writeTextFile(configPath(), writeRetargetConfig(config));
    fake().joints = test::fakeAvatarPose(test::FakeAvatarPose::Rest);
    fake().events = {test::avatarUpdatedEvent(1)};

    PreviewWorker worker(options());
    worker.setJointLimiterNotes(false);
    ASSERT_TRUE(worker.start(settings_, configPath(), error)) << error;
    ASSERT_TRUE(receiver_.receive(SteadyClock::now() + 2s).has_value());
    receiver_.receiveFor(50ms);
    JointLimiterSnapshot snapshot;
    worker.jointLimiters(snapshot);
    EXPECT_EQ(snapshot.steps, 0u);
    EXPECT_TRUE(snapshot.limiters.empty());

    worker.setJointLimiterNotes(true);
    worker.postMappings(configPath(), config.retargetJoints);
    const bool noted = [&] {
        const SteadyClock::time_point deadline = SteadyClock::now() + 2s;
        while (SteadyClock::now() < deadline) {
            receiver_.receive(deadline);
            worker.jointLimiters(snapshot);
            if (!snapshot.limiters.empty() && snapshot.limiters.front() == kAngleLimit) return true;
        }
        return false;
    }();
    EXPECT_TRUE(noted);
    EXPECT_EQ(snapshot.jointNames, std::vector<std::string>{"left_elbow_joint"});
    worker.stop();
    worker.wait();
}

} // namespace
} // namespace oru
