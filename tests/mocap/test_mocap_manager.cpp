// The mocap manager and the avatar intake against a scripted SDK (FakeLumivo).

#include "mocap/AvatarFrameReader.h"
#include "mocap/MocapManager.h"
#include "retarget/AxisConvention.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"
#include "tests/mocap/FakeLumivo.h"
#include "tests/retarget/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace oru {
namespace {

using test::FakeCommand;
using test::FakeJoint;
using test::fakeLumivo;
using test::LogCapture;

// Handle carried by every avatar-updated event and passed to readAvatarFrame; the tests need it
// only to be the same in both places.
constexpr LMXHandle kAvatarHandle = 77;

// Looks for an entry whose level and whole text both match exactly, so a message with extra words
// or at another level does not count; an empty capture gives false.
bool logged(const LogCapture& log, spdlog::level::level_enum level, const std::string& text) {
    for (const auto& entry : log.entries()) {
        if (entry.level == level && entry.text == text) return true;
    }
    return false;
}

// Counts entries at or above the level using spdlog's ordering, so passing warn also counts err
// and critical; the tests use it with warn to assert that nothing went wrong quietly.
size_t loggedAtLeast(const LogCapture& log, spdlog::level::level_enum level) {
    size_t count = 0;
    for (const auto& entry : log.entries()) count += entry.level >= level ? 1 : 0;
    return count;
}

// Builds a joint whose four values all depend on seed, so two joints or two updates can be told
// apart. For example, seed 1 gives half 0.1, local position (1, 2, -1) and global position (13.34,
// 95.7, -42.7).
FakeJoint jointWithTag(uint32_t tag, float seed) {
    FakeJoint joint;
    joint.tag = tag;
    // Unit quaternions that differ per joint, and positions in centimetres.
    const float half = 0.1f * seed;
    // Local turns about x and global about y, so a swap of local and global reads would fail the
    // comparisons; sin² + cos² = 1 keeps both unit length.
    joint.localRotation = {std::sin(half), 0.0f, 0.0f, std::cos(half)};
    joint.globalRotation = {0.0f, std::sin(half), 0.0f, std::cos(half)};
    joint.localPositionCm = {seed, 2.0f * seed, -seed};
    joint.globalPositionCm = {12.34f + seed, 95.7f, -42.7f * seed};
    return joint;
}

// Mirrors the intake's conversion bit for bit so EXPECT_EQ can compare exactly. For example,
// (13.34, 95.7, -42.7) cm becomes (-0.427, 0.1334, 0.957) m; rounding a float product instead can
// differ in the last bit.
glm::vec3 expectedRobotPosition(const std::array<float, 3>& sdkCm) {
    // (x, y, z) centimetres -> (z, x, y) metres, multiplied in double and rounded once.
    return {static_cast<float>(static_cast<double>(sdkCm[2]) * 0.01),
            static_cast<float>(static_cast<double>(sdkCm[0]) * 0.01),
            static_cast<float>(static_cast<double>(sdkCm[1]) * 0.01)};
}

// Exact comparison works because the mapping only reorders and negates components, which adds no
// rounding; the SDK's w stays w.
void expectRobotRotation(const glm::quat& actual, const std::array<float, 4>& sdk) {
    // (x, y, z, w) -> (-z, x, -y, w)
    EXPECT_EQ(actual.x, -sdk[2]);
    EXPECT_EQ(actual.y, sdk[0]);
    EXPECT_EQ(actual.z, -sdk[1]);
    EXPECT_EQ(actual.w, sdk[3]);
}

// Each test gets a fresh Robot and a manager bound to it and to the fake entry points; messages
// records everything the manager reports through its listener.
class MocapManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake is shared state reached through fakeLumivo(), so it is reset first to drop
        // calls, failures and live handles left by earlier tests.
        fakeLumivo() = test::FakeLumivo{};
        settings.serverIP = "10.1.2.3";
        settings.localIP = "10.1.2.4";
        settings.tcpPort = 7003;
        settings.udpPort = 7001;
        // Registered here, before anything a test adds, so it is always the first message
        // listener; the listener-order test depends on that.
        manager.addMessageListener([this](const char* message) { messages.emplace_back(message); });
        // An empty config is one in which the root follows the hips, as the root test's first case
        // shows.
        ASSERT_TRUE(robot.loadConfig("{}"));
    }

    // Connects and forgets the calls made so far.
    void connectAndClearCalls() {
        manager.connect(settings);
        ASSERT_TRUE(manager.connected());
        // Clearing after connect leaves only the calls made by the action under test for the
        // assertions that follow.
        fakeLumivo().calls.clear();
    }

    // Queues one command reply for the command the manager created last and polls it.
    void pollReply(uint32_t replyKind) {
        ASSERT_FALSE(fakeLumivo().commands.empty());
        // Takes the largest handle in the fake's command map, and replaces the event list rather
        // than appending, so each poll delivers exactly this one reply.
        fakeLumivo().events = {test::commandReplyEvent(fakeLumivo().commands.rbegin()->first, replyKind)};
        manager.pollEvents();
    }

    MocapConnectionOptions settings;
    // The callable always returns 0, so whatever the Robot obtains from it is constant in every
    // test.
    Robot robot{[] { return int64_t{0}; }};
    // Declared after robot, so the Robot it points to is built before the manager and destroyed
    // after it.
    MocapManager manager{&robot, test::fakeLumivoEntryPoints()};
    std::vector<std::string> messages;
};

// ---- connect and disconnect ----

TEST_F(MocapManagerTest, ConnectSetsUpTheTransportOfTheSettingsThenTheOptionsInOrder) {
    struct Case {
        bool useTCP;
        std::vector<std::string> transportCalls;
    };
    const Case cases[] = {
        {true, {"settings.tcpServer 10.1.2.3:7003"}},
        // UDP goes to the server's tcpPort; the local end uses udpPort.
        {false, {"settings.udpRemote 10.1.2.3:7003", "settings.udpLocal 10.1.2.4:7001"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.useTCP ? "TCP" : "UDP");
        // The manager is reused across cases, so the fake is reset per case and the disconnect at
        // the end of the loop lets the next connect start clean.
        fakeLumivo() = test::FakeLumivo{};
        settings.useTCP = c.useTCP;
        LogCapture log;
        manager.connect(settings);

        // The expected order is settings created, transport set, three options, application
        // created and attached, settings destroyed, then application opened; the liveSettings
        // check confirms that the settings object does not outlive connect.
        std::vector<std::string> expected = {"settings.create"};
        expected.insert(expected.end(), c.transportCalls.begin(), c.transportCalls.end());
        for (const char* call : {"settings.option6 2", "settings.option5 1", "settings.option4 0",
                                 "application.create", "application.attach", "settings.destroy",
                                 "application.open"}) {
            expected.emplace_back(call);
        }
        EXPECT_EQ(fakeLumivo().calls, expected);
        EXPECT_TRUE(manager.connected());
        EXPECT_TRUE(fakeLumivo().liveSettings.empty());
        EXPECT_EQ(fakeLumivo().liveApplications.size(), 1u);
        // The version text comes from the fake and is logged once the connection is up.
        EXPECT_TRUE(logged(log, spdlog::level::info, "Lumivo Version: Lumivo fake 1.0"));
        manager.disconnect();
    }
}

TEST_F(MocapManagerTest, FailedConnectReleasesWhatItMadeRaisesTheCodeAndALaterConnectWorks) {
    const char* failingCalls[] = {"settings.create",    "settings.tcpServer", "settings.option5",
                                  "application.create", "application.attach", "application.open",
                                  "interface ILMXApplication_004"};
    // Fails each step in turn: whatever was created before the failure must be released, leaving
    // no live settings or application, and the same manager must still connect once the failure is
    // cleared.
    for (const char* failing : failingCalls) {
        SCOPED_TRACE(failing);
        fakeLumivo() = test::FakeLumivo{};
        fakeLumivo().failures[failing] = LMX_E_CONNECT_FAILED;
        try {
            manager.connect(settings);
            ADD_FAILURE() << "connect did not raise";
        } catch (const MocapError& error) {
            EXPECT_EQ(error.code(), LMX_E_CONNECT_FAILED);
            // The raised message must contain the numeric code, checked here as a substring.
            EXPECT_NE(std::string(error.what()).find("6"), std::string::npos) << error.what();
        }
        EXPECT_FALSE(manager.connected());
        EXPECT_TRUE(fakeLumivo().liveSettings.empty());
        EXPECT_TRUE(fakeLumivo().liveApplications.empty());
        // Without a connection nothing is polled and no command is made.
        manager.pollEvents();
        // Both calls return without raising while disconnected, since the test carries on past
        // them.
        manager.startCalibration();
        EXPECT_EQ(fakeLumivo().pollCalls, 0);
        EXPECT_TRUE(fakeLumivo().commands.empty());

        fakeLumivo().failures.clear();
        manager.connect(settings);
        EXPECT_TRUE(manager.connected());
        manager.disconnect();
    }
}

TEST_F(MocapManagerTest, APortBeyondSixteenBitsIsRefusedInsteadOfTruncated) {
    settings.tcpPort = 65536 + 7003;  // would reach port 7003 when cut to 16 bits
    EXPECT_THROW(manager.connect(settings), MocapError);
    EXPECT_FALSE(manager.connected());
    // No SDK call was made at all, so the port is checked before the settings object is created.
    EXPECT_TRUE(fakeLumivo().calls.empty());
}

TEST_F(MocapManagerTest, DisconnectClosesOnceAndLeavesCommandsWithoutEffect) {
    connectAndClearCalls();
    manager.disconnect();
    // Disconnect closes the application and then destroys it, and the second disconnect below
    // makes no calls, so the handle is released only once.
    EXPECT_EQ(fakeLumivo().calls, (std::vector<std::string>{"application.close", "application.destroy"}));
    EXPECT_FALSE(manager.connected());
    EXPECT_TRUE(fakeLumivo().liveApplications.empty());

    fakeLumivo().calls.clear();
    manager.disconnect();
    manager.requestCapture();
    manager.startCalibration();
    manager.pollEvents();
    EXPECT_TRUE(fakeLumivo().calls.empty());
    EXPECT_EQ(fakeLumivo().pollCalls, 0);

    // Fast A is not refused up front: its countdown runs through update and only reports the error
    // when it would send. 200 frames at 1/60 s is about 3.33 s, past the 3 s countdown.
    manager.requestFastA();
    for (int frame = 0; frame < 200; ++frame) manager.update(1.0f / 60.0f);
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back(), "Fast A Error: Not connected lumivo");
    EXPECT_TRUE(fakeLumivo().commands.empty());
}

TEST_F(MocapManagerTest, AFailingCloseStillForgetsAndDestroysTheConnection) {
    connectAndClearCalls();
    fakeLumivo().failures["application.close"] = LMX_E_INTERNAL;
    // The close failure is raised only after the application is destroyed and forgotten, so
    // connected() is false and a reconnect works.
    EXPECT_THROW(manager.disconnect(), MocapError);
    EXPECT_FALSE(manager.connected());
    EXPECT_TRUE(fakeLumivo().liveApplications.empty());
    fakeLumivo().failures.clear();
    manager.connect(settings);
    EXPECT_TRUE(manager.connected());
}

// ---- polling ----

TEST_F(MocapManagerTest, APollWithoutEventsHandlesAndLogsNothing) {
    connectAndClearCalls();
    LogCapture log;
    manager.pollEvents();
    // The fake reports no events, so a single poll call is made and nothing is handled.
    EXPECT_EQ(fakeLumivo().pollCalls, 1);  // the count query said "no event"
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(messages.empty());
}

// A failing poll writes "Error occur" with the code at error level, then raises MocapError
// carrying the same code.
TEST_F(MocapManagerTest, AFailingPollLogsAndRaisesItsCode) {
    connectAndClearCalls();
    fakeLumivo().pollCode = LMX_E_INVALID_HANDLE;
    LogCapture log;
    try {
        manager.pollEvents();
        ADD_FAILURE() << "pollEvents did not raise";
    } catch (const MocapError& error) {
        EXPECT_EQ(error.code(), LMX_E_INVALID_HANDLE);
        EXPECT_NE(std::string(error.what()).find("3"), std::string::npos) << error.what();
    }
    EXPECT_TRUE(logged(log, spdlog::level::err, "Error occur 3"));
}

TEST_F(MocapManagerTest, OnlyTheRecordsInTheBufferAreHandledWhateverCountTheSdkReports) {
    connectAndClearCalls();
    fakeLumivo().events = {test::noticeEvent(1)};
    // Reports 40 events while the buffer holds one; exactly one message shows that the manager
    // iterates what it received, and no warning is logged for the mismatch.
    fakeLumivo().writtenCountClaim = 40;
    LogCapture log;
    manager.pollEvents();
    EXPECT_EQ(messages, (std::vector<std::string>{"Recv Record Stopped Notify"}));
    EXPECT_EQ(loggedAtLeast(log, spdlog::level::warn), 0u);
}

TEST_F(MocapManagerTest, EachEventKindIsHandledAsDescribed) {
    connectAndClearCalls();
    // A malformed frame (1006): logged only; a lost link has a test of its own.
    fakeLumivo().events = {test::errorEvent(1006), test::makeEvent(1280), test::makeEvent(512),
                           test::noticeEvent(0),   test::noticeEvent(1),  test::noticeEvent(2),
                           test::noticeEvent(3),   test::noticeEvent(4)};
    LogCapture log;
    manager.pollEvents();
    const auto entries = log.entries();
    ASSERT_EQ(entries.size(), 2u);  // 1280 and notice 4 leave no trace
    EXPECT_EQ(entries[0].level, spdlog::level::err);
    EXPECT_EQ(entries[0].text, "Error occur 1006");
    EXPECT_EQ(entries[1].level, spdlog::level::err);
    EXPECT_EQ(entries[1].text, "Unhandled event");
    EXPECT_EQ(messages, (std::vector<std::string>{"Recv Record Started Notify", "Recv Record Stopped Notify",
                                                  "Recv Record Finished Notify", "Recv System Update"}));
}

TEST_F(MocapManagerTest, AFailureInOneEventDoesNotLoseTheEventsAfterIt) {
    connectAndClearCalls();
    manager.startCalibration();
    // The calibration reply fails while its result is read, yet the notice after it is still
    // delivered, so the poll handles the whole batch and raises afterwards.
    fakeLumivo().failures["command.result"] = LMX_E_INVALID_HANDLE;
    fakeLumivo().events = {test::commandReplyEvent(fakeLumivo().commands.begin()->first, LMX_REPLY_PROGRESS),
                           test::noticeEvent(2)};
    EXPECT_THROW(manager.pollEvents(), MocapError);
    EXPECT_EQ(messages, (std::vector<std::string>{"Recv Record Finished Notify"}));
}

TEST_F(MocapManagerTest, ListenersAreCalledInRegistrationOrder) {
    std::vector<std::string> calls;
    // These two listeners are added after the fixture's listener, so they see each message after
    // it does.
    manager.addMessageListener([&](const char* message) { calls.push_back(std::string("b:") + message); });
    manager.addMessageListener([&](const char* message) { calls.push_back(std::string("c:") + message); });
    manager.addAvatarUpdateListener([&] { calls.emplace_back("first update listener"); });
    manager.addAvatarUpdateListener([&] { calls.emplace_back("second update listener"); });
    connectAndClearCalls();
    // The update needs at least one readable joint for the update listeners to fire.
    fakeLumivo().joints = {jointWithTag(bone::Hips, 1.0f)};
    fakeLumivo().events = {test::noticeEvent(3), test::avatarUpdatedEvent(kAvatarHandle)};
    manager.pollEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"b:Recv System Update", "c:Recv System Update",
                                               "first update listener", "second update listener"}));
    // Avatar update listeners run after the message listeners here only because the notice comes
    // first in the event list.
    EXPECT_EQ(messages, (std::vector<std::string>{"Recv System Update"}));  // registered first
}

// ---- avatar updates ----

size_t presentJoints(const AvatarFrameRecord& frame) {
    // std::count returns a signed count; the cast matches the size_t comparisons in the tests.
    return static_cast<size_t>(std::count(frame.present.begin(), frame.present.end(), true));
}

TEST_F(MocapManagerTest, AnAvatarUpdateFillsTheFrameInSdkTermsAndFeedsTheRobot) {
    connectAndClearCalls();
    const FakeJoint hips = jointWithTag(bone::Hips, 1.0f);
    const FakeJoint rightArm = jointWithTag(bone::RightArm, 2.0f);
    // Tagged as hips with a different seed, so if this joint were read it would overwrite the hips
    // values checked below; the equality checks prove it was skipped.
    FakeJoint unreadableTag = jointWithTag(bone::Hips, 9.0f);
    unreadableTag.tagCode = LMX_E_INVALID_HANDLE;
    fakeLumivo().joints = {hips, jointWithTag(59, 3.0f), rightArm, jointWithTag(100000, 4.0f),
                           unreadableTag};
    // Starts at -1 so a zero value proves the listener actually ran and saw the root before the
    // intake moved it.
    glm::vec3 rootAtListener{-1.0f};
    manager.addAvatarUpdateListener([&] { rootAtListener = robot.state().rootPosition; });
    fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
    LogCapture log;
    manager.pollEvents();

    // One avatar update counted; the tag failure and the joints outside the table did not abort
    // it.
    EXPECT_EQ(manager.updateCount(), 1);
    // Only bones of the table are read; a joint whose tag cannot be read is skipped too.
    const AvatarFrameRecord& frame = manager.avatarFrame();
    ASSERT_EQ(presentJoints(frame), 2u);
    ASSERT_TRUE(frame.present[bone::Hips] && frame.present[bone::RightArm]);
    EXPECT_EQ(frame.joints[bone::Hips].localRotation, hips.localRotation);
    EXPECT_EQ(frame.joints[bone::Hips].localPositionCm, hips.localPositionCm);
    EXPECT_EQ(frame.joints[bone::Hips].globalRotation, hips.globalRotation);
    EXPECT_EQ(frame.joints[bone::Hips].globalPositionCm, hips.globalPositionCm);
    EXPECT_EQ(frame.joints[bone::RightArm].globalPositionCm, rightArm.globalPositionCm);
    // The log line ends with the code returned by the failing tag read.
    EXPECT_TRUE(logged(log, spdlog::level::err, "[Lumivo] Cannot get joint tag 3"));

    // The listener ran before the intake set the root pose from the hips.
    EXPECT_EQ(rootAtListener, glm::vec3(0.0f));
    // The root pose is applied during the poll itself, with no robot.step needed.
    EXPECT_EQ(robot.state().rootPosition, expectedRobotPosition(hips.globalPositionCm));
    expectRobotRotation(robot.state().rootRotation, hips.globalRotation);

    // The step takes the queued sample, so per-joint global and local values appear only after it,
    // converted as the helpers describe.
    robot.step(0.1f);
    EXPECT_EQ(robot.state().globalPosition[bone::RightArm], expectedRobotPosition(rightArm.globalPositionCm));
    EXPECT_EQ(robot.state().localPosition[bone::RightArm], expectedRobotPosition(rightArm.localPositionCm));
    expectRobotRotation(robot.state().localRotation[bone::RightArm], rightArm.localRotation);
    expectRobotRotation(robot.state().globalRotation[bone::Hips], hips.globalRotation);
}

TEST_F(MocapManagerTest, AFailedJointReadIsLoggedAndLeavesThatValueNeutral) {
    connectAndClearCalls();
    const FakeJoint first = jointWithTag(bone::Head, 1.0f);
    fakeLumivo().joints = {first};
    fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
    manager.pollEvents();

    FakeJoint second = jointWithTag(bone::Head, 5.0f);
    // Three of the four reads fail; the global position read still succeeds and must match this
    // second joint, not the first.
    second.localRotationCode = 21;
    second.localPositionCode = 22;
    second.globalRotationCode = 23;
    fakeLumivo().joints = {second};
    fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
    LogCapture log;
    manager.pollEvents();

    EXPECT_TRUE(logged(log, spdlog::level::err, "[Lumivo] Cannot get joint local rotation 21"));
    EXPECT_TRUE(logged(log, spdlog::level::err, "[Lumivo] Cannot get joint local position 22"));
    EXPECT_TRUE(logged(log, spdlog::level::err, "[Lumivo] Cannot get joint global rotation 23"));
    // The intake reports its last failing read.
    EXPECT_TRUE(logged(log, spdlog::level::err, "Error occur 22"));
    // The frame is the one the Robot got: what failed is neutral, not a value of an older frame.
    const AvatarJointRecord& head = manager.avatarFrame().joints[bone::Head];
    EXPECT_TRUE(manager.avatarFrame().present[bone::Head]);
    EXPECT_EQ(head.localRotation, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(head.localPositionCm, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(head.globalRotation, (std::array<float, 4>{0.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_EQ(head.globalPositionCm, second.globalPositionCm);
    // Failed joint reads are logged but do not abort the update, so it is still counted.
    EXPECT_EQ(manager.updateCount(), 2);
}

TEST_F(MocapManagerTest, TheJointListIsNeverReadBeyondItsBuffer) {
    connectAndClearCalls();
    fakeLumivo().joints = {jointWithTag(bone::Hips, 1.0f), jointWithTag(bone::Spine, 2.0f),
                           jointWithTag(bone::Head, 3.0f)};
    // Three joints but 5000 claimed: exactly three present and no warning show that reading stops
    // at the buffer.
    fakeLumivo().jointCountClaim = 5000;  // a count beyond the buffer it was given
    fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
    LogCapture log;
    manager.pollEvents();
    EXPECT_EQ(presentJoints(manager.avatarFrame()), 3u);
    EXPECT_EQ(loggedAtLeast(log, spdlog::level::warn), 0u);
}

TEST_F(MocapManagerTest, AFailingAvatarValueRaisesWithItsCode) {
    connectAndClearCalls();
    fakeLumivo().joints = {jointWithTag(bone::Hips, 1.0f)};
    // The avatar-level read failing raises with that code before the update is counted, so
    // updateCount stays 0.
    fakeLumivo().failures["avatar.value"] = LMX_E_INVALID_HANDLE;
    fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
    try {
        manager.pollEvents();
        ADD_FAILURE() << "pollEvents did not raise";
    } catch (const MocapError& error) {
        EXPECT_EQ(error.code(), LMX_E_INVALID_HANDLE);
    }
    EXPECT_EQ(manager.updateCount(), 0);
}

// ---- commands and calibration ----

TEST_F(MocapManagerTest, CalibrationListsTheRequiredItemsThenReportsStepsUntilTheResult) {
    connectAndClearCalls();
    manager.startCalibration();
    ASSERT_EQ(fakeLumivo().commands.size(), 1u);
    const auto& [commandHandle, command] = *fakeLumivo().commands.begin();
    // Calibration queues a kind 3 command immediately; the queue list shows it was queued exactly
    // once.
    EXPECT_EQ(command.kind, 3u);
    EXPECT_EQ(fakeLumivo().queuedCommands, std::vector<LMXHandle>{commandHandle});

    fakeLumivo().requiredNames = {"T-Pose", "A-Pose"};
    pollReply(LMX_REPLY_PROGRESS);
    // Each required name is followed by a comma, including the last.
    EXPECT_EQ(messages.back(), "Calibration required for T-Pose,A-Pose,");

    struct Step {
        uint32_t status;
        uint32_t countdown;
        uint32_t progress;
        std::string expected;
    };
    const Step steps[] = {
        {0, 0, 0, "Prepare T-Posecalibration!"},
        {1, 3, 0, "Calibrate T-Pose Countdown 3!"},
        {1, 1, 0, "Calibrate T-Pose Countdown 1!"},
        {2, 0, 75, "Calibrate T-Pose progress 75!"},
        {2, 0, 4000000000u, "Calibrate T-Pose progress 4000000000!"},  // unsigned
        {7, 0, 0, ""},
    };
    fakeLumivo().stepName = "T-Pose";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.expected);
        fakeLumivo().stepStatus = step.status;
        fakeLumivo().stepCountdown = step.countdown;
        fakeLumivo().stepProgress = step.progress;
        pollReply(LMX_REPLY_PROGRESS);
        EXPECT_EQ(messages.back(), step.expected);
    }
    // Every step-name query was made for the name the step reported.
    for (const std::string& asked : fakeLumivo().stepNamesAsked) EXPECT_EQ(asked, "T-Pose");

    const size_t before = messages.size();
    pollReply(3);  // an unknown reply kind changes nothing
    EXPECT_EQ(messages.size(), before);

    pollReply(LMX_REPLY_RESULT);
    // The result message is checked text exactly as emitted.
    EXPECT_EQ(messages.back(), "LMXReplay_Result!");
    // The result re-arms the required list.
    fakeLumivo().requiredNames = {"Stand"};
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_EQ(messages.back(), "Calibration required for Stand,");
}

// Replies name no command: a capture's result must not end a calibration that is still
// reporting steps, and a second calibration must wait for the first one's result.
TEST_F(MocapManagerTest, OnlyTheCalibrationsResultEndsItAndASecondStartIsRefused) {
    connectAndClearCalls();
    manager.startCalibration();
    ASSERT_TRUE(manager.calibrating());
    fakeLumivo().requiredNames = {"T-Pose"};
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_EQ(messages.back(), "Calibration required for T-Pose,");

    manager.startCalibration();
    EXPECT_EQ(messages.back(), "Calibration already running: wait for its result!");
    EXPECT_EQ(fakeLumivo().queuedCommands.size(), 1u);

    // The capture's result carries no calibration progress.
    manager.requestCapture();
    fakeLumivo().requiredCountCode = LMX_E_NO_DATA;
    fakeLumivo().failures["progress.currentStep"] = LMX_E_NO_DATA;
    pollReply(LMX_REPLY_RESULT);
    EXPECT_TRUE(manager.calibrating());

    // The calibration goes on with step reports, not a new required list.
    fakeLumivo().requiredCountCode = LMX_OK;
    fakeLumivo().failures.erase("progress.currentStep");
    fakeLumivo().stepName = "T-Pose";
    fakeLumivo().stepStatus = 0;
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_EQ(messages.back(), "Prepare T-Posecalibration!");

    pollReply(LMX_REPLY_RESULT);
    EXPECT_FALSE(manager.calibrating());
    EXPECT_EQ(messages.back(), "LMXReplay_Result!");
    manager.startCalibration();
    EXPECT_TRUE(manager.calibrating());
    EXPECT_EQ(fakeLumivo().queuedCommands.size(), 3u);
}

// Here the calibration is the only command awaiting a result, so a bare result ends it, unlike the
// previous test where a capture was pending.
TEST_F(MocapManagerTest, ACalibrationResultWithoutProgressEndsItWhenNothingElseAwaitsAResult) {
    connectAndClearCalls();
    manager.startCalibration();
    fakeLumivo().requiredCountCode = LMX_E_NO_DATA;
    fakeLumivo().failures["progress.currentStep"] = LMX_E_NO_DATA;
    pollReply(LMX_REPLY_RESULT);
    EXPECT_FALSE(manager.calibrating());

    // A disconnect forgets a calibration whose result can no longer arrive.
    manager.startCalibration();
    ASSERT_TRUE(manager.calibrating());
    manager.disconnect();
    EXPECT_FALSE(manager.calibrating());
}

TEST_F(MocapManagerTest, ALostLinkIsShownOnceUntilTheNextConnection) {
    connectAndClearCalls();
    // Codes 1002 and 1006 are logged but do not mark the link as lost; 1001 and 1011 do, and the
    // second loss does not repeat the message.
    for (const uint32_t code : {1002u, 1006u}) {
        fakeLumivo().events = {test::errorEvent(code)};
        manager.pollEvents();
        EXPECT_FALSE(manager.connectionLost()) << code;
    }
    for (const uint32_t code : {1001u, 1011u}) {
        fakeLumivo().events = {test::errorEvent(code)};
        manager.pollEvents();
        EXPECT_TRUE(manager.connectionLost()) << code;
    }
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Mocap connection lost!"), 1);
    EXPECT_TRUE(manager.connected());  // open until the user disconnects

    // Connecting again clears the lost flag.
    manager.connect(settings);
    EXPECT_FALSE(manager.connectionLost());
}

// The window opens the connection on another thread and hands it over.
TEST_F(MocapManagerTest, AnAttachedConnectionIsPolledAndClosedLikeItsOwn) {
    // openMocapConnection opens a connection outside the manager; attach hands it over so polling
    // and disconnect work on it as on the manager's own.
    const MocapConnection opened = openMocapConnection(test::fakeLumivoEntryPoints(), settings, "connect");
    manager.attach(opened);
    EXPECT_TRUE(manager.connected());
    fakeLumivo().calls.clear();
    manager.pollEvents();
    EXPECT_GE(fakeLumivo().pollCalls, 1);
    manager.disconnect();
    EXPECT_TRUE(fakeLumivo().liveApplications.empty());
    // Attaching an empty connection leaves the manager disconnected instead of raising.
    manager.attach(MocapConnection{});  // nothing opened: stays disconnected
    EXPECT_FALSE(manager.connected());
}

TEST_F(MocapManagerTest, WithoutARequiredListTheFirstReplyLogsAndTheNextReportsAStep) {
    connectAndClearCalls();
    manager.startCalibration();
    fakeLumivo().requiredCountCode = LMX_E_NO_DATA;
    LogCapture log;
    // With no required list readable, the first progress reply only logs at info level and sends
    // no message, and the next progress reply is read as a step.
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_TRUE(messages.empty());
    EXPECT_TRUE(logged(log, spdlog::level::info,
                       "During attitude calibration, no calibration status message was received."));
    fakeLumivo().stepName = "A-Pose";
    fakeLumivo().stepStatus = 0;
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_EQ(messages, (std::vector<std::string>{"Prepare A-Posecalibration!"}));
}

TEST_F(MocapManagerTest, NamesAreNeverReadBeyondTheirBuffers) {
    connectAndClearCalls();
    manager.startCalibration();
    // A 6000-character name comes back cut to 4095 characters, and the next name still follows
    // intact, so the cut does not shift later names.
    fakeLumivo().requiredNames = {std::string(6000, 'n'), "B"};
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_EQ(messages.back(), "Calibration required for " + std::string(4095, 'n') + ",B,");

    // A step name that fills the whole 256-byte buffer without a terminator.
    fakeLumivo().stepName = std::string(300, 's');
    // The fake writes no terminator, so the manager must bound the string itself; the message
    // keeps exactly 256 characters.
    fakeLumivo().stepNameUnterminated = true;
    fakeLumivo().stepStatus = 0;
    pollReply(LMX_REPLY_PROGRESS);
    EXPECT_EQ(messages.back(), "Prepare " + std::string(256, 's') + "calibration!");
}

TEST_F(MocapManagerTest, CaptureQueuesKindZeroWithItsParameter) {
    connectAndClearCalls();
    manager.requestCapture();
    ASSERT_EQ(fakeLumivo().commands.size(), 1u);
    const FakeCommand& command = fakeLumivo().commands.begin()->second;
    EXPECT_EQ(command.kind, 0u);
    // The capture command's kind and parameter are compared as the exact values the manager sets.
    EXPECT_EQ(command.parameter0, 2471);
    EXPECT_TRUE(command.queued);
}

TEST_F(MocapManagerTest, AFailedCommandRaisesItsCode) {
    connectAndClearCalls();
    // Failing the queue call raises with that code, and the message contains its number.
    fakeLumivo().failures["application.queue"] = LMX_E_NOT_CONNECTED;
    try {
        manager.requestCapture();
        ADD_FAILURE() << "requestCapture did not raise";
    } catch (const MocapError& error) {
        EXPECT_EQ(error.code(), LMX_E_NOT_CONNECTED);
        EXPECT_NE(std::string(error.what()).find("10"), std::string::npos) << error.what();
    }
}

// ---- Fast A ----

TEST_F(MocapManagerTest, FastAAtSixtyFramesPerSecondCountsDownAndSendsTheCommand) {
    connectAndClearCalls();
    std::vector<std::pair<int, std::string>> timeline;  // frame, message
    int frame = 0;
    // frame is captured by reference, so each message is stamped with the loop counter at the
    // moment it is emitted; the request happens while frame is 0.
    manager.addMessageListener([&](const char* message) { timeline.emplace_back(frame, message); });
    manager.requestFastA();
    // 240 frames at 60 fps is 4 s, one second past the countdown, so any second send would show.
    for (frame = 1; frame <= 240; ++frame) manager.update(1.0f / 60.0f);

    ASSERT_EQ(timeline.size(), 4u);
    EXPECT_EQ(timeline[0], std::make_pair(0, std::string("Ready to Fast A!")));
    const std::pair<std::string, int> expected[] = {
        {"2...", 60}, {"1...", 120}, {"Fast A Command Sent!", 180}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(timeline[i + 1].second, expected[i].first);
        // One frame of tolerance, since summing 1/60 in float can cross a whole second one frame
        // early or late.
        EXPECT_NEAR(timeline[i + 1].first, expected[i].second, 1) << expected[i].first;
    }
    ASSERT_EQ(fakeLumivo().commands.size(), 1u);
    EXPECT_EQ(fakeLumivo().commands.begin()->second.kind, 6u);
    EXPECT_TRUE(fakeLumivo().commands.begin()->second.queued);
    // After firing, the countdown rests at 0.
    EXPECT_EQ(manager.fastACountdownS(), 0.0f);
}

TEST_F(MocapManagerTest, TheAvatarIsPosedAfterTheCountdownFromTheLastUpdateAndNotBeforeTheFirst) {
    std::vector<std::string> calls;
    std::vector<AvatarFrameRecord> posed;
    manager.addMessageListener([&](const char* message) { calls.push_back(message); });
    manager.setAvatarPoser([&](const AvatarFrameRecord& frame) {
        calls.emplace_back("pose");
        posed.push_back(frame);
    });
    connectAndClearCalls();
    manager.requestFastA();
    calls.clear();
    // 1.5 s passes the first second, so "2..." appears, but no avatar update has arrived yet, so
    // the poser is not called.
    manager.update(1.5f);
    EXPECT_EQ(calls, (std::vector<std::string>{"2..."}));  // no update yet: nothing to pose

    const FakeJoint leftHand = jointWithTag(bone::LeftHand, 2.0f);
    fakeLumivo().joints = {leftHand};
    fakeLumivo().events = {test::avatarUpdatedEvent(kAvatarHandle)};
    manager.pollEvents();
    calls.clear();
    // 2.5 s in total passes the second second; within this update the countdown message comes
    // before the pose.
    manager.update(1.0f);
    EXPECT_EQ(calls, (std::vector<std::string>{"1...", "pose"}));  // after the countdown
    ASSERT_EQ(posed.size(), 1u);
    EXPECT_TRUE(posed[0].present[bone::LeftHand]);
    EXPECT_EQ(posed[0].joints[bone::LeftHand].localRotation, leftHand.localRotation);
    EXPECT_EQ(posed[0].joints[bone::LeftHand].globalPositionCm, leftHand.globalPositionCm);
    // Later frames without news pose the same last update again; the figure keeps its pose.
    manager.update(0.01f);
    ASSERT_EQ(posed.size(), 2u);
    EXPECT_EQ(posed[1].joints[bone::LeftHand].globalPositionCm, leftHand.globalPositionCm);
}

TEST_F(MocapManagerTest, FastAFiresWhenTheCountdownLandsExactlyOnZero) {
    connectAndClearCalls();
    manager.requestFastA();
    // 0.5 is exact in binary: 2 updates leave 2.0 for "2...", 4 leave 1.0 for "1...", and 6 reach
    // exactly 0.0, which must still fire.
    for (int frame = 0; frame < 6; ++frame) manager.update(0.5f);
    EXPECT_EQ(messages, (std::vector<std::string>{"Ready to Fast A!", "2...", "1...", "Fast A Command Sent!"}));
    manager.update(0.5f);
    EXPECT_EQ(messages.size(), 4u);  // fired once, idle since
}

TEST_F(MocapManagerTest, FastARestartsOnASecondRequestAndSurvivesABadFrameTime) {
    connectAndClearCalls();
    manager.requestFastA();
    // 3.0 - 2.5 leaves 0.5; the NaN and negative steps below must leave it unchanged.
    manager.update(2.5f);
    manager.update(std::numeric_limits<float>::quiet_NaN());
    manager.update(-1.0f);
    EXPECT_FLOAT_EQ(manager.fastACountdownS(), 0.5f);
    // A second request resets the countdown to 3 s and announces "Ready" again.
    manager.requestFastA();
    EXPECT_EQ(manager.fastACountdownS(), 3.0f);
    manager.update(3.5f);  // a long frame skips the countdown messages and fires
    EXPECT_EQ(messages, (std::vector<std::string>{"Ready to Fast A!", "2...", "Ready to Fast A!",
                                                  "2...", "Fast A Command Sent!"}));
}

// ---- the avatar read and the intake on their own ----

class AvatarIntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        fakeLumivo() = test::FakeLumivo{};
        ASSERT_TRUE(robot.loadConfig("{}"));
    }

    // One update read as the manager and the worker read it, queued into `into`; returns the
    // last failing value read.
    int ingest(Robot& into) {
        // A fresh record for each call, so no value from an earlier read can leak into this one.
        AvatarFrameRecord frame;
        const AvatarFrameRead read =
            readAvatarFrame(*test::fakeAvatarInterface(), kAvatarHandle, *test::fakeJointInterface(), frame);
        // The avatar-level read must succeed; only per-joint failures are passed back to the
        // caller.
        EXPECT_EQ(read.avatarCode, LMX_OK);
        into.queueAvatarFrame(frame);
        return read.jointCode;
    }
    int ingest() { return ingest(robot); }

    // Whether a step found a new sample: only such a step takes the time step given.
    bool stepTakesASample() {
        // Each call uses a new marker (0.001, 0.002, ...), so an equal timeStepS proves that this
        // step, not an earlier one, took a sample.
        const float marker = 0.001f * static_cast<float>(++steps);
        robot.step(marker);
        return robot.state().timeStepS == marker;
    }

    Robot robot{[] { return int64_t{0}; }};
    int steps = 0;
};

TEST_F(AvatarIntakeTest, AFailedJointListLeavesEveryJointAbsent) {
    fakeLumivo().joints = {jointWithTag(bone::Hips, 1.0f)};
    fakeLumivo().failures["avatar.joints"] = LMX_E_INVALID_HANDLE;
    AvatarFrameRecord frame;
    // Flags preset to true show that a failed joint list clears them rather than leaving stale
    // joints present.
    frame.present.fill(true);
    const AvatarFrameRead read =
        readAvatarFrame(*test::fakeAvatarInterface(), kAvatarHandle, *test::fakeJointInterface(), frame);
    EXPECT_EQ(read.avatarCode, LMX_E_INVALID_HANDLE);
    EXPECT_EQ(std::count(frame.present.begin(), frame.present.end(), true), 0);
}

TEST_F(AvatarIntakeTest, ReturnsTheLastFailingReadInReadOrderOverAllJoints) {
    struct Case {
        const char* name;
        std::array<LMXResult, 4> firstJoint;   // global rotation, global position, local rotation, local position
        std::array<LMXResult, 4> secondJoint;
        int expected;
    };
    const Case cases[] = {
        {"no failure", {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {"one failure", {0, 31, 0, 0}, {0, 0, 0, 0}, 31},
        {"later read wins within a joint", {30, 0, 0, 33}, {0, 0, 0, 0}, 33},
        {"later joint wins", {0, 0, 0, 33}, {30, 0, 0, 0}, 30},
        {"global position after global rotation", {30, 31, 0, 0}, {0, 0, 0, 0}, 31},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeJoint first = jointWithTag(bone::Spine, 1.0f);
        FakeJoint second = jointWithTag(bone::Neck, 2.0f);
        for (FakeJoint* joint : {&first, &second}) {
            const auto& codes = joint == &first ? c.firstJoint : c.secondJoint;
            joint->globalRotationCode = codes[0];
            joint->globalPositionCode = codes[1];
            joint->localRotationCode = codes[2];
            joint->localPositionCode = codes[3];
        }
        fakeLumivo().joints = {first, second};
        EXPECT_EQ(ingest(), c.expected);
    }
}

TEST_F(AvatarIntakeTest, AFailedReadStillQueuesTheSampleWithANeutralValue) {
    FakeJoint joint = jointWithTag(bone::LeftHand, 2.0f);
    joint.globalPositionCode = LMX_E_INVALID_HANDLE;
    joint.localRotationCode = LMX_E_INVALID_HANDLE;
    fakeLumivo().joints = {joint};
    EXPECT_EQ(ingest(), LMX_E_INVALID_HANDLE);
    robot.step(0.1f);
    EXPECT_EQ(robot.state().globalPosition[bone::LeftHand], glm::vec3(0.0f));
    EXPECT_EQ(robot.state().localRotation[bone::LeftHand], glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    expectRobotRotation(robot.state().globalRotation[bone::LeftHand], joint.globalRotation);
    EXPECT_EQ(robot.state().localPosition[bone::LeftHand], expectedRobotPosition(joint.localPositionCm));
}

TEST_F(AvatarIntakeTest, PositionsAreScaledInDoublePrecision) {
    // 12.34f * 0.01f and the double product rounded to float differ in the last bit.
    const float centimetres = 12.34f;
    ASSERT_NE(centimetres * 0.01f, static_cast<float>(static_cast<double>(centimetres) * 0.01));
    FakeJoint joint = jointWithTag(bone::Hips, 1.0f);
    joint.globalPositionCm = {0.0f, 0.0f, centimetres};
    fakeLumivo().joints = {joint};
    ASSERT_EQ(ingest(), 0);
    // The SDK's z component becomes the robot's x, so the centimetres placed at index 2 show up in
    // rootPosition.x.
    EXPECT_EQ(robot.state().rootPosition.x, static_cast<float>(static_cast<double>(centimetres) * 0.01));
}

TEST_F(AvatarIntakeTest, AFirstUpdateCarriesOneStepAndTheQueueKeepsTheNewestThree) {
    FakeJoint joint = jointWithTag(bone::Spine1, 1.0f);
    fakeLumivo().joints = {joint};
    ASSERT_EQ(ingest(), 0);
    EXPECT_TRUE(stepTakesASample());   // three copies: one is taken...
    // The marker differs from the previous step, so a false here means no sample was taken, even
    // though two copies remain queued.
    EXPECT_FALSE(stepTakesASample());  // ...and two stay for the next update

    // Four more updates without a step: only the newest three stay queued (after the two
    // copies left of the first, the oldest go).
    std::vector<std::array<float, 3>> sent;
    // Trace with a capacity of 3: two leftover copies, then [c, c, u0] → [c, u0, u1] → [u0, u1,
    // u2] → [u1, u2, u3]; the next step takes u1, which is sent[1].
    for (int update = 0; update < 4; ++update) {
        joint.globalPositionCm = {static_cast<float>(10 * update), 0.0f, 0.0f};
        sent.push_back(joint.globalPositionCm);
        fakeLumivo().joints = {joint};
        ASSERT_EQ(ingest(), 0);
    }
    ASSERT_TRUE(stepTakesASample());
    EXPECT_EQ(robot.state().globalPosition[bone::Spine1], expectedRobotPosition(sent[1]));
}

TEST_F(AvatarIntakeTest, TheRootFollowsTheHipsOnlyWithoutLowerBodyCorrectionAndInModeZero) {
    struct Case {
        const char* config;
        bool rootFollows;
    };
    const Case cases[] = {
        {"{}", true},
        {R"({"hipsHeight": 0.0, "lowerBodyMode": 0})", true},
        {R"({"hipsHeight": 0.9, "legLength": 0.8, "ankleHeight": 0.08})", false},
        {R"({"lowerBodyMode": 2})", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.config);
        Robot robotUnderTest{[] { return int64_t{0}; }};
        ASSERT_TRUE(robotUnderTest.loadConfig(c.config));
        // Captured after loadConfig, so the cases that do not follow compare against the root the
        // config itself set.
        const glm::vec3 rootBefore = robotUnderTest.state().rootPosition;
        FakeJoint hips = jointWithTag(bone::Hips, 3.0f);
        for (int update = 0; update < 2; ++update) {
            // Raising the hips by 1.5 cm per update gives each update a new expected root, so a
            // root that stopped following after the first update would fail.
            hips.globalPositionCm[1] += 1.5f;
            fakeLumivo().joints = {jointWithTag(bone::Spine, 1.0f), hips};
            ASSERT_EQ(ingest(robotUnderTest), 0);
            if (c.rootFollows) {
                EXPECT_EQ(robotUnderTest.state().rootPosition, expectedRobotPosition(hips.globalPositionCm));
                expectRobotRotation(robotUnderTest.state().rootRotation, hips.globalRotation);
            } else {
                EXPECT_EQ(robotUnderTest.state().rootPosition, rootBefore);
            }
        }
    }
}

TEST_F(AvatarIntakeTest, JointsOutsideTheTableOrWithoutATagAreSkipped) {
    FakeJoint noTag = jointWithTag(bone::Hips, 4.0f);
    noTag.tagCode = LMX_E_INVALID_HANDLE;
    // Tags 59, 60 and 0xFFFFFFFF are outside the table, the last joint's tag cannot be read, and
    // 4000 are claimed for the four joints.
    fakeLumivo().joints = {jointWithTag(59, 1.0f), jointWithTag(60, 2.0f), jointWithTag(0xFFFFFFFFu, 3.0f), noTag};
    fakeLumivo().jointCountClaim = 4000;
    const glm::vec3 rootBefore = robot.state().rootPosition;
    // The tag read failure is not counted as a failing value, so the returned code stays 0.
    EXPECT_EQ(ingest(), 0);
    EXPECT_EQ(robot.state().rootPosition, rootBefore);  // the tagless joint did not pose as hips
    // No joint was taken, so nothing was queued and the step finds no sample.
    EXPECT_FALSE(stepTakesASample());
}

} // namespace
} // namespace oru
