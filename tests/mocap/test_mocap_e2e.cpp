// The mocap manager against the real library and the replay server (a child process on
// 127.0.0.1): streamed values against forward kinematics of the clips computed here, the
// command messages, the injected faults and reconnection.

#include "mocap/MocapManager.h"
#include "retarget/AxisConvention.h"
#include "retarget/Robot.h"
#include "retarget/SkeletonTables.h"
#include "tests/mocap/ReplayProcess.h"
#include "tests/retarget/LogCapture.h"
#include "tools/replay_server/BvhClip.h"

#include <gtest/gtest.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oru {
namespace {

using replay::BvhChannel;
using replay::BvhClip;
using test::LogCapture;
using test::ReplayProcess;
using Clock = std::chrono::steady_clock;

// Both paths come from preprocessor macros; every ReplayProcess here runs kReplayExecutable, and
// clips are read from kClipFolder by file name.
const std::string kReplayExecutable = VORNIX_REPLAY_PATH;
const std::string kClipFolder = VORNIX_CLIPS_DIR;

// ---- forward kinematics of a clip, computed here from the BVH definition ----

// One joint's values as the SDK should report them: rotations as quaternions, positions in
// centimetres, all in the clip's own (BVH) frame.
struct ExpectedJoint {
    // Identity and zero defaults (glm takes w first), so a tag that no clip joint maps to stays at
    // identity and zero in the expected frame.
    glm::dquat localRotation{1.0, 0.0, 0.0, 0.0};
    glm::dvec3 localPositionCm{0.0};
    glm::dquat globalRotation{1.0, 0.0, 0.0, 0.0};
    glm::dvec3 globalPositionCm{0.0};
};
using ExpectedFrame = std::array<ExpectedJoint, kAvatarBoneCount>;

// Builds the 3x3 rotation for one BVH rotation channel: any channel that is neither Xrotation nor
// Yrotation is treated as Z, so it must only be given rotation channels. For example, Yrotation at
// 90 degrees turns (1, 0, 0) into (0, 0, -1).
glm::dmat3 elementaryRotation(BvhChannel channel, double degrees) {
    const double radians = glm::radians(degrees);
    const glm::dvec3 axis = channel == BvhChannel::Xrotation   ? glm::dvec3(1.0, 0.0, 0.0)
                            : channel == BvhChannel::Yrotation ? glm::dvec3(0.0, 1.0, 0.0)
                                                               : glm::dvec3(0.0, 0.0, 1.0);
    return glm::dmat3(glm::rotate(glm::dmat4(1.0), radians, axis));
}

// Walks the joints in file order, so each parent must come before its children: a child reads its
// parent's global rotation and position, which must already be filled in. Joints with no avatar
// tag still take part in the chain for their children.
ExpectedFrame expectedFrame(const BvhClip& clip, int frame) {
    std::vector<glm::dmat3> globalRotation(clip.joints.size());
    std::vector<glm::dvec3> globalPosition(clip.joints.size());
    ExpectedFrame expected{};
    for (size_t j = 0; j < clip.joints.size(); ++j) {
        const replay::BvhJoint& joint = clip.joints[j];
        // Channels compose in their order, each acting on column vectors: Rz * Rx * Ry.
        glm::dmat3 local(1.0);
        // Position channels replace the matching offset component rather than add to it. For
        // example, a root with offset (0, 0, 0) and Xposition 12.5 ends with x = 12.5.
        glm::dvec3 position = joint.offset;
        for (size_t c = 0; c < joint.channels.size(); ++c) {
            const double value = clip.value(frame, joint.firstChannel + static_cast<int>(c));
            switch (joint.channels[c]) {
            case BvhChannel::Xposition: position.x = value; break;
            case BvhChannel::Yposition: position.y = value; break;
            case BvhChannel::Zposition: position.z = value; break;
            // Multiplying on the right keeps the channel order: channels Zrotation, Xrotation,
            // Yrotation give Rz * Rx * Ry, so a vector is turned by Y first.
            default: local = local * elementaryRotation(joint.channels[c], value); break;
            }
        }
        if (joint.parent < 0) {
            globalRotation[j] = local;
            globalPosition[j] = position;
        } else {
            // The child's offset is turned by the parent's global rotation before it is added. For
            // example, a parent at (0, 100, 0) turned 90 degrees about Y with a child offset of
            // (10, 0, 0) puts the child at (0, 100, -10).
            globalRotation[j] = globalRotation[joint.parent] * local;
            globalPosition[j] = globalPosition[joint.parent] + globalRotation[joint.parent] * position;
        }
        // A negative tag means the joint's name is not in the avatar bone table. Such a joint is
        // computed for its children but is not stored in the result.
        const int tag = avatarBoneIndex(joint.name);
        if (tag < 0) continue;
        // quat_cast may return either sign of a quaternion, which is why rotationError compares
        // against the nearer sign.
        expected[tag] = {glm::quat_cast(local), position, glm::quat_cast(globalRotation[j]),
                         globalPosition[j]};
    }
    return expected;
}

// Largest component difference, with the sign of q that comes nearer (q and -q are the same
// rotation).
double rotationError(const glm::dquat& expected, const std::array<float, 4>& actual) {
    // The reported quaternion is read as x, y, z, w at indices 0 to 3. For example, expected (0,
    // 0, 0, 1) against actual (0, 0, 0, -1) gives dot -1 and sign -1, so the error is 0.
    const double dot = expected.x * actual[0] + expected.y * actual[1] + expected.z * actual[2] +
                       expected.w * actual[3];
    const double sign = dot < 0.0 ? -1.0 : 1.0;
    return std::max({std::abs(expected.x - sign * actual[0]), std::abs(expected.y - sign * actual[1]),
                     std::abs(expected.z - sign * actual[2]), std::abs(expected.w - sign * actual[3])});
}

// Largest absolute per-axis difference, in the same unit as its inputs (centimetres here).
double positionError(const glm::dvec3& expected, const std::array<float, 3>& actual) {
    return std::max({std::abs(expected.x - actual[0]), std::abs(expected.y - actual[1]),
                     std::abs(expected.z - actual[2])});
}

// The defaults mean no match: index -1, a rotation error of 2.0, and positions at 1e9. 2.0 is the
// widest two unit-quaternion components can differ, so any real frame with a smaller error
// replaces it.
struct FrameMatch {
    int frameIndex = -1;            // into all frames of all clips
    double localRotationError = 2.0;
    double globalRotationError = 2.0;
    double localPositionErrorCm = 1e9;
    double globalPositionErrorCm = 1e9;
};

// The clip frame the manager's avatar frame holds, found by the local rotations, with the
// largest differences of all four values over all 59 bones.
FrameMatch matchFrame(const MocapManager& manager, const std::vector<ExpectedFrame>& frames) {
    FrameMatch best;
    const AvatarFrameRecord& avatar = manager.avatarFrame();
    // If any bone is missing from the avatar frame, the empty match is returned. The test's
    // ASSERT_GE on frameIndex then fails.
    if (std::count(avatar.present.begin(), avatar.present.end(), true) != kAvatarBoneCount) return best;
    for (size_t f = 0; f < frames.size(); ++f) {
        double localRotation = 0.0;
        for (int tag = 0; tag < kAvatarBoneCount; ++tag) {
            localRotation = std::max(localRotation,
                                     rotationError(frames[f][tag].localRotation, avatar.joints[tag].localRotation));
        }
        // Only a strictly smaller local-rotation error replaces the best frame, so on a tie the
        // earlier frame wins.
        if (localRotation >= best.localRotationError) continue;
        // The other three errors start at zero and are measured only for the frame that won on
        // local rotations; they play no part in choosing it.
        best = FrameMatch{static_cast<int>(f), localRotation, 0.0, 0.0, 0.0};
        for (int tag = 0; tag < kAvatarBoneCount; ++tag) {
            const ExpectedJoint& joint = frames[f][tag];
            const AvatarJointRecord& read = avatar.joints[tag];
            best.globalRotationError =
                std::max(best.globalRotationError, rotationError(joint.globalRotation, read.globalRotation));
            best.localPositionErrorCm =
                std::max(best.localPositionErrorCm, positionError(joint.localPositionCm, read.localPositionCm));
            best.globalPositionErrorCm =
                std::max(best.globalPositionErrorCm, positionError(joint.globalPositionCm, read.globalPositionCm));
        }
    }
    return best;
}

const std::vector<ExpectedFrame>& allClipFrames() {
    // Built once per process by the static initialiser and shared by every test. Frames of
    // calm.bvh come first, then legs.bvh. A clip that fails to load adds a non-fatal failure and
    // is skipped; if both fail, the vector stays empty, which the first test asserts against.
    static const std::vector<ExpectedFrame> frames = [] {
        std::vector<ExpectedFrame> all;
        for (const char* name : {"calm.bvh", "legs.bvh"}) {
            std::string error;
            const std::optional<BvhClip> clip = replay::loadBvhClip(kClipFolder + "/" + name, error);
            if (!clip) {
                ADD_FAILURE() << error;
                continue;
            }
            for (int f = 0; f < clip->frameCount(); ++f) all.push_back(expectedFrame(*clip, f));
        }
        return all;
    }();
    return frames;
}

// ---- driving managers ----

// Polls the managers every 5 ms until `done` holds or `timeout` passes.
bool pumpUntil(const std::vector<MocapManager*>& managers, const std::function<bool()>& done,
               std::chrono::milliseconds timeout) {
    // Every manager is polled before each check, so events queued since the last round are handled
    // first. The check runs once more after the deadline, so a condition met during the last sleep
    // still returns true.
    const Clock::time_point deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        for (MocapManager* manager : managers) manager->pollEvents();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Needs an exact match of the whole entry text, not a substring.
bool logged(const LogCapture& log, const std::string& text) {
    const auto entries = log.entries();
    return std::any_of(entries.begin(), entries.end(), [&](const auto& entry) { return entry.text == text; });
}

// One manager with its own settings, Robot and message list.
struct Client {
    // Both transports talk to the loopback address, and the server port is picked by aimAt from
    // the transport.
    explicit Client(bool useTCP, const ReplayProcess& server) {
        settings.useTCP = useTCP;
        settings.serverIP = "127.0.0.1";
        settings.localIP = "127.0.0.1";
        aimAt(server);
        settings.udpPort = 0;  // any free local port
        // Each message the manager reports is appended in arrival order. The tests compare these
        // whole sequences.
        manager.addMessageListener([this](const char* message) { messages.emplace_back(message); });
        // An empty JSON object is given as the Robot's configuration and must load.
        EXPECT_TRUE(robot.loadConfig("{}"));
    }

    // The server's port for this transport: in UDP mode the editor sends to its tcpPort too.
    void aimAt(const ReplayProcess& server) {
        // Called again after a new server process starts, so the next connect reaches its ports.
        settings.tcpPort = settings.useTCP ? server.tcpPort() : server.udpPort();
    }

    const char* name() const { return settings.useTCP ? "TCP" : "UDP"; }

    MocapConnectionOptions settings;
    Robot robot;
    // Declared after robot, so robot is already constructed when the manager receives its address;
    // members construct in declaration order.
    MocapManager manager{&robot};
    std::vector<std::string> messages;
};

// Adds the same two clips that allClipFrames loads, so every streamed frame has an expected
// counterpart.
std::vector<std::string> replayArguments(std::vector<std::string> options) {
    options.push_back("--quiet");
    options.push_back(kClipFolder + "/calm.bvh");
    options.push_back(kClipFolder + "/legs.bvh");
    return options;
}

// The messages of one calibration as the replay server plays it: one per reply, in order.
std::vector<std::string> expectedCalibrationMessages() {
    // Gives 20 messages: the request, then per pose one prepare, three countdown steps and five
    // progress steps at 0, 25, 50, 75 and 100, then the result.
    std::vector<std::string> expected = {"Calibration required for T-Pose,A-Pose,"};
    for (const std::string item : {"T-Pose", "A-Pose"}) {
        expected.push_back("Prepare " + item + "calibration!");
        for (int countdown = 3; countdown >= 1; --countdown) {
            expected.push_back("Calibrate " + item + " Countdown " + std::to_string(countdown) + "!");
        }
        for (int progress = 0; progress <= 100; progress += 25) {
            expected.push_back("Calibrate " + item + " progress " + std::to_string(progress) + "!");
        }
    }
    expected.push_back("LMXReplay_Result!");
    return expected;
}

// ---- tests ----

TEST(MocapEndToEnd, TcpAndUdpClientsAtOnceReceiveTheClipsForwardKinematics) {
    // Checked first, so a clip that fails to load stops the test before any server starts.
    ASSERT_FALSE(allClipFrames().empty());
    ReplayProcess server(kReplayExecutable, replayArguments({}));
    ASSERT_TRUE(server.started()) << server.error();
    Client tcp(true, server);
    Client udp(false, server);
    tcp.manager.connect(tcp.settings);
    udp.manager.connect(udp.settings);
    ASSERT_TRUE(tcp.manager.connected());
    ASSERT_TRUE(udp.manager.connected());

    // Index 0 collects TCP matches and index 1 collects UDP matches, one per check.
    std::vector<int> matchedFrames[2];
    for (int check = 0; check < 3; ++check) {
        const int tcpBefore = tcp.manager.updateCount();
        const int udpBefore = udp.manager.updateCount();
        // Both managers are pumped in the same loop while one server feeds both at once. Each
        // check waits for 12 fresh updates on each manager, up to five seconds.
        ASSERT_TRUE(pumpUntil({&tcp.manager, &udp.manager},
                              [&] {
                                  return tcp.manager.updateCount() >= tcpBefore + 12 &&
                                         udp.manager.updateCount() >= udpBefore + 12;
                              },
                              std::chrono::seconds(5)))
            << "updates " << tcp.manager.updateCount() << " " << udp.manager.updateCount();
        for (Client* client : {&tcp, &udp}) {
            SCOPED_TRACE(client->name());
            const FrameMatch match = matchFrame(client->manager, allClipFrames());
            ASSERT_GE(match.frameIndex, 0);
            // Tolerances are per component: 1e-6 for quaternion components and 1e-4 centimetres
            // for positions.
            EXPECT_LT(match.localRotationError, 1e-6);
            EXPECT_LT(match.globalRotationError, 1e-6);
            EXPECT_LT(match.localPositionErrorCm, 1e-4);
            EXPECT_LT(match.globalPositionErrorCm, 1e-4);
            matchedFrames[client == &tcp ? 0 : 1].push_back(match.frameIndex);
        }
    }
    for (const auto& frames : matchedFrames) {
        // Only consecutive checks are compared. Each must land on a different clip frame from the
        // one before.
        EXPECT_NE(frames[0], frames[1]);  // the stream moves on
        EXPECT_NE(frames[1], frames[2]);
    }

    // The updates reached the Robots in their axis convention: after a step, every bone's
    // global position is a clip frame's, (x, y, z) centimetres as (z, x, y) metres.
    for (Client* client : {&tcp, &udp}) {
        SCOPED_TRACE(client->name());
        // A zero time step, so the Robot takes in the latest update without advancing any motion.
        client->robot.step(0.0f);
        double bestErrorM = 1e9;
        for (const ExpectedFrame& frame : allClipFrames()) {
            double errorM = 0.0;
            for (int tag = 0; tag < kAvatarBoneCount; ++tag) {
                const glm::dvec3& cm = frame[tag].globalPositionCm;
                // For example, a bone at (10, 20, 30) cm is expected at (0.30, 0.10, 0.20) m.
                const glm::dvec3 expectedM = glm::dvec3(cm.z, cm.x, cm.y) * 0.01;
                const glm::vec3& actualM = client->robot.state().globalPosition[tag];
                errorM = std::max({errorM, std::abs(expectedM.x - actualM.x),
                                   std::abs(expectedM.y - actualM.y), std::abs(expectedM.z - actualM.z)});
            }
            bestErrorM = std::min(bestErrorM, errorM);
        }
        // The best over every clip frame is used, so this checks only that the Robot holds some
        // streamed frame, converted.
        EXPECT_LT(bestErrorM, 1e-6);
    }
}

TEST(MocapEndToEnd, CalibrationCaptureAndFastAGiveTheirMessagesOverBothTransports) {
    // One server serves both transports in turn. Each client connects, runs calibration, capture
    // and Fast A, then disconnects before the next one starts.
    ReplayProcess server(kReplayExecutable,
                         replayArguments({"--rate", "2", "--step-ms", "120", "--capture-seconds", "0.3"}));
    ASSERT_TRUE(server.started()) << server.error();
    for (const bool useTCP : {true, false}) {
        Client client(useTCP, server);
        SCOPED_TRACE(client.name());
        client.manager.connect(client.settings);
        ASSERT_TRUE(client.manager.connected());
        // Builds a predicate that holds once the newest message equals last. last is captured by
        // value, because the string passed in is a temporary.
        const auto messagesEndWith = [&](const std::string& last) {
            return [&client, last] { return !client.messages.empty() && client.messages.back() == last; };
        };

        client.manager.startCalibration();
        ASSERT_TRUE(pumpUntil({&client.manager}, messagesEndWith("LMXReplay_Result!"), std::chrono::seconds(10)));
        // Whole-sequence equality, so a duplicated, missing or reordered message fails.
        EXPECT_EQ(client.messages, expectedCalibrationMessages());

        client.messages.clear();
        client.manager.requestCapture();
        ASSERT_TRUE(pumpUntil({&client.manager}, messagesEndWith("Recv Record Finished Notify"),
                              std::chrono::seconds(5)));
        EXPECT_EQ(client.messages,
                  (std::vector<std::string>{"Recv Record Started Notify", "LMXReplay_Result!",
                                            "Recv Record Stopped Notify", "Recv Record Finished Notify"}));

        // Fast A at 60 frames per second of editor time, polling as the editor does.
        client.messages.clear();
        client.manager.requestFastA();
        // 200 steps of 1/60 s give about 3.3 s of editor time, run back to back with a poll after
        // each step, without waiting in real time.
        for (int frame = 0; frame < 200; ++frame) {
            client.manager.update(1.0f / 60.0f);
            client.manager.pollEvents();
        }
        ASSERT_TRUE(pumpUntil({&client.manager}, messagesEndWith("Recv System Update"), std::chrono::seconds(5)));
        EXPECT_EQ(client.messages,
                  (std::vector<std::string>{"Ready to Fast A!", "2...", "1...", "Fast A Command Sent!",
                                            "LMXReplay_Result!", "Recv System Update"}));
        client.manager.disconnect();
    }
}

// The server plays the whole calibration at once, so every reply waits in the queue before
// the first poll: each must still give its own message, none twice, none lost.
TEST(MocapEndToEnd, CalibrationRepliesArrivingTogetherGiveEachTheirOwnMessage) {
    // The same flags as the previous test except for step-ms 0, which the test's leading comment
    // relies on.
    ReplayProcess server(kReplayExecutable, replayArguments({"--rate", "2", "--step-ms", "0"}));
    ASSERT_TRUE(server.started()) << server.error();
    for (const bool useTCP : {true, false}) {
        Client client(useTCP, server);
        SCOPED_TRACE(client.name());
        client.manager.connect(client.settings);
        ASSERT_TRUE(client.manager.connected());
        client.manager.startCalibration();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the burst arrives unpolled
        // Polling starts only after the sleep, so every queued reply is handled in the first
        // polls.
        ASSERT_TRUE(pumpUntil({&client.manager},
                              [&client] {
                                  return !client.messages.empty() &&
                                         client.messages.back() == "LMXReplay_Result!";
                              },
                              std::chrono::seconds(5)));
        EXPECT_EQ(client.messages, expectedCalibrationMessages());
        client.manager.disconnect();
    }
}

TEST(MocapEndToEnd, InjectedFaultsAreSurvivedAndALaterConnectWorks) {
    // One server carries all the fault flags. The TCP and UDP clients below connect to it one
    // after the other, each from its own start of the stream.
    ReplayProcess server(kReplayExecutable,
                         replayArguments({"--rate", "2", "--too-many-joints", "--garbage-at", "10",
                                          "--nan-at", "20", "--absurd-at", "30", "--overlong-at", "40",
                                          "--stall-at", "50", "--stall-seconds", "1.5",
                                          "--drop-after", "120"}));
    ASSERT_TRUE(server.started()) << server.error();

    {
        SCOPED_TRACE("TCP");
        Client client(true, server);
        LogCapture log;
        client.manager.connect(client.settings);
        // The result of the wait is ignored; the log checks that follow decide the outcome.
        // EXPECT_NO_THROW records any MocapError thrown while polling through the faults.
        EXPECT_NO_THROW(pumpUntil({&client.manager}, [&] { return logged(log, "Error occur 1001"); },
                                  std::chrono::seconds(10)));
        for (const char* entry : {"Error occur 1005", "Error occur 1008", "Error occur 1003",
                                  "Error occur 1002", "Error occur 1001"}) {
            EXPECT_TRUE(logged(log, entry)) << entry;
        }
        // Either code is accepted here.
        EXPECT_TRUE(logged(log, "Error occur 1006") || logged(log, "Error occur 1007"));
        // Every frame but the three spoilt ones arrived, before and after each fault.
        EXPECT_EQ(client.manager.updateCount(), 120 - 3);

        client.manager.disconnect();
        // Reconnecting the same manager to the same server must bring at least five fresh updates
        // within five seconds.
        client.manager.connect(client.settings);
        const int before = client.manager.updateCount();
        EXPECT_TRUE(pumpUntil({&client.manager}, [&] { return client.manager.updateCount() >= before + 5; },
                              std::chrono::seconds(5)));
    }
    {
        SCOPED_TRACE("UDP");
        Client client(false, server);
        LogCapture log;
        client.manager.connect(client.settings);
        // The overlong datagram has the wrong number of values; after the drop the client's
        // keep-alive subscribes again and the stream comes back.
        EXPECT_NO_THROW(pumpUntil({&client.manager}, [&] { return client.manager.updateCount() > 130; },
                                  std::chrono::seconds(15)));
        EXPECT_GT(client.manager.updateCount(), 130);
        for (const char* entry : {"Error occur 1005", "Error occur 1008", "Error occur 1006",
                                  "Error occur 1002"}) {
            EXPECT_TRUE(logged(log, entry)) << entry;
        }
        client.manager.disconnect();
        client.manager.connect(client.settings);
        const int before = client.manager.updateCount();
        EXPECT_TRUE(pumpUntil({&client.manager}, [&] { return client.manager.updateCount() >= before + 5; },
                              std::chrono::seconds(5)));
    }
}

TEST(MocapEndToEnd, AVanishedServerIsLoggedAndALaterConnectToANewOneWorks) {
    for (const bool useTCP : {true, false}) {
        // Held by unique_ptr so the server can be killed and replaced while the client lives on.
        auto server = std::make_unique<ReplayProcess>(kReplayExecutable, replayArguments({}));
        ASSERT_TRUE(server->started()) << server->error();
        Client client(useTCP, *server);
        SCOPED_TRACE(client.name());
        LogCapture log;
        client.manager.connect(client.settings);
        ASSERT_TRUE(pumpUntil({&client.manager}, [&] { return client.manager.updateCount() >= 5; },
                              std::chrono::seconds(5)));
        server->kill();
        // TCP sees the connection close; UDP sees the silence (and, once it subscribes again,
        // the port reported unreachable).
        const std::string expectedError = useTCP ? "Error occur 1001" : "Error occur 1002";
        EXPECT_NO_THROW(pumpUntil({&client.manager}, [&] { return logged(log, expectedError); },
                                  std::chrono::seconds(5)));
        EXPECT_TRUE(logged(log, expectedError));
        // Losing the server is only logged: the manager still reports itself connected until
        // disconnect is called.
        EXPECT_TRUE(client.manager.connected());

        // The new process may use other ports, so aimAt must run before the reconnect.
        server = std::make_unique<ReplayProcess>(kReplayExecutable, replayArguments({}));
        ASSERT_TRUE(server->started()) << server->error();
        client.aimAt(*server);
        client.manager.disconnect();
        client.manager.connect(client.settings);
        const int before = client.manager.updateCount();
        EXPECT_TRUE(pumpUntil({&client.manager}, [&] { return client.manager.updateCount() >= before + 5; },
                              std::chrono::seconds(5)));
    }
}

TEST(MocapEndToEnd, ConnectingWhereNoServerListensFailsWithItsCodeInBoundedTime) {
    // A bound TCP socket that does not listen: its port refuses connections.
    const int socketFd = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(socketFd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(socketFd, reinterpret_cast<sockaddr*>(&address), &length), 0);

    MocapConnectionOptions settings;
    settings.useTCP = true;
    settings.serverIP = "127.0.0.1";
    settings.tcpPort = ntohs(address.sin_port);
    // No Robot is given, because connect is expected to throw before any update arrives.
    MocapManager manager(nullptr);
    const Clock::time_point start = Clock::now();
    try {
        manager.connect(settings);
        ADD_FAILURE() << "connect did not raise";
    } catch (const MocapError& error) {
        EXPECT_EQ(error.code(), LMX_E_CONNECT_FAILED);
        EXPECT_NE(std::string(error.what()).find("6"), std::string::npos) << error.what();
    }
    // The failed connect, including the throw, must take less than three seconds.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
    // After a failed connect, the manager must not report a connection.
    EXPECT_FALSE(manager.connected());
    ::close(socketFd);
}

} // namespace
} // namespace oru
