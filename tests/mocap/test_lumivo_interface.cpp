// The C surface of libLumivo.so: table layout, event records, handles, list and text calls,
// settings, open/close and the commands' round trip with the server.

#include "mocap/LumivoTestClient.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <algorithm>
#include <future>
#include <memory>

using namespace lumivo_test;

namespace {

// Each table slot is one pointer-sized function entry, so a slot's offset is its index times
// kEntry. Indices skipped below (such as settings 2 and 7) are reserved slots, checked in
// EntriesNotProvidedAnswerNotSupported.
constexpr std::size_t kEntry = sizeof(void*);

// Entry numbers are positions in the tables: the editor calls them by number.
static_assert(offsetof(ILMXSettings_001, create) == 0 * kEntry);
static_assert(offsetof(ILMXSettings_001, destroy) == 1 * kEntry);
static_assert(offsetof(ILMXSettings_001, setTcpServer) == 3 * kEntry);
static_assert(offsetof(ILMXSettings_001, setOption4) == 4 * kEntry);
static_assert(offsetof(ILMXSettings_001, setOption5) == 5 * kEntry);
static_assert(offsetof(ILMXSettings_001, setOption6) == 6 * kEntry);
static_assert(offsetof(ILMXSettings_001, setUdpRemote) == 8 * kEntry);
static_assert(offsetof(ILMXSettings_001, setUdpLocal) == 9 * kEntry);
static_assert(offsetof(ILMXApplication_004, create) == 0 * kEntry);
static_assert(offsetof(ILMXApplication_004, destroy) == 1 * kEntry);
static_assert(offsetof(ILMXApplication_004, attachSettings) == 2 * kEntry);
static_assert(offsetof(ILMXApplication_004, open) == 4 * kEntry);
static_assert(offsetof(ILMXApplication_004, close) == 8 * kEntry);
static_assert(offsetof(ILMXApplication_004, pollEvents) == 11 * kEntry);
static_assert(offsetof(ILMXApplication_004, queueCommand) == 14 * kEntry);
static_assert(offsetof(ILMXAvatar_005, joints) == 2 * kEntry);
static_assert(offsetof(ILMXAvatar_005, frameNumber) == 4 * kEntry);
static_assert(offsetof(ILMXJoint_004, localRotation) == 1 * kEntry);
static_assert(offsetof(ILMXJoint_004, localPosition) == 3 * kEntry);
static_assert(offsetof(ILMXJoint_004, tag) == 8 * kEntry);
static_assert(offsetof(ILMXJoint_004, globalRotation) == 14 * kEntry);
static_assert(offsetof(ILMXJoint_004, globalPosition) == 15 * kEntry);
static_assert(offsetof(ILMXCommand_002, create) == 0 * kEntry);
static_assert(offsetof(ILMXCommand_002, setIntParameter) == 2 * kEntry);
static_assert(offsetof(ILMXCommand_002, result) == 5 * kEntry);
static_assert(offsetof(ILMXCalibrateMotionProgress_001, requiredCount) == 0 * kEntry);
static_assert(offsetof(ILMXCalibrateMotionProgress_001, requiredName) == 1 * kEntry);
static_assert(offsetof(ILMXCalibrateMotionProgress_001, stepCountdown) == 3 * kEntry);
static_assert(offsetof(ILMXCalibrateMotionProgress_001, stepProgress) == 4 * kEntry);
static_assert(offsetof(ILMXCalibrateMotionProgress_001, currentStep) == 5 * kEntry);

// The record is fixed at 64 bytes, and its size field must hold 64. Bytes 8 to 15 have no
// assertion.
static_assert(sizeof(LMXEvent) == 64);
static_assert(offsetof(LMXEvent, size) == 0);
static_assert(offsetof(LMXEvent, kind) == 4);
static_assert(offsetof(LMXEvent, payload) == 16);
static_assert(offsetof(LMXEvent, replyKind) == 24);

// The event record as the editor reads it: raw bytes at the documented offsets.
template <class T>
T fieldAt(const LMXEvent& event, std::size_t offset) {
    T value;
    // memcpy reads at a byte offset without depending on the field's type or alignment in the
    // struct, as code built without this header would.
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(&event) + offset, sizeof(T));
    return value;
}

// Every slot of a table, as raw entries.
template <class Table>
std::vector<LMXReservedEntry> slots(const Table& table) {
    // The table is treated as nothing but entries, so its byte size divided by kEntry gives the
    // slot count.
    std::vector<LMXReservedEntry> all(sizeof(Table) / kEntry);
    std::memcpy(all.data(), &table, sizeof(Table));
    return all;
}

class LumivoInterface : public ::testing::Test {
protected:
    // Each test gets a fresh api, whose members are the table pointers checked in the first test.
    LumivoApi api;
};

} // namespace

TEST_F(LumivoInterface, ExportsFindEveryTableAndRefuseUnknownIds) {
    // rfind with position 0 returning 0 is a prefix check.
    EXPECT_EQ(std::string(LMXGetLumivoVersionString()).rfind("Lumivo ", 0), 0u);
    EXPECT_NE(api.settings, nullptr);
    EXPECT_NE(api.application, nullptr);
    EXPECT_NE(api.avatar, nullptr);
    EXPECT_NE(api.joint, nullptr);
    EXPECT_NE(api.command, nullptr);
    EXPECT_NE(api.progress, nullptr);

    const void* table = &api;
    // A known name with a different version suffix is treated as unknown.
    EXPECT_EQ(LMXGetGenericInterface("ILMXApplication_003", &table), LMX_E_UNKNOWN_INTERFACE);
    EXPECT_EQ(table, &api) << "a failed lookup leaves the out pointer alone";
    // A null name and a null out pointer are each refused as invalid arguments rather than as
    // unknown.
    EXPECT_EQ(LMXGetGenericInterface(nullptr, &table), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(LMXGetGenericInterface("ILMXJoint_004", nullptr), LMX_E_INVALID_ARGUMENT);
}

TEST_F(LumivoInterface, EntriesNotProvidedAnswerNotSupported) {
    const auto expectReserved = [](const auto& table, std::initializer_list<std::size_t> reserved, const char* name) {
        const auto all = slots(table);
        for (const std::size_t index : reserved) {
            ASSERT_LT(index, all.size()) << name;
            // Each reserved entry is called with no arguments and must answer LMX_E_NOT_SUPPORTED.
            // ASSERT_LT first keeps the index inside the table.
            EXPECT_EQ(all[index](), LMX_E_NOT_SUPPORTED) << name << " entry " << index;
        }
    };
    expectReserved(*api.settings, {2, 7}, "settings");
    expectReserved(*api.application, {3, 5, 6, 7, 9, 10, 12, 13}, "application");
    expectReserved(*api.avatar, {0, 1, 3}, "avatar");
    expectReserved(*api.joint, {0, 2, 4, 5, 6, 7, 9, 10, 11, 12, 13}, "joint");
    expectReserved(*api.command, {1, 3, 4}, "command");
    expectReserved(*api.progress, {2}, "progress");
}

TEST_F(LumivoInterface, StaleForeignAndMadeUpHandlesAreRefused) {
    LMXHandle settings = 0;
    ASSERT_EQ(api.settings->create(&settings), LMX_OK);
    LMXHandle app = 0;
    ASSERT_EQ(api.application->create(&app), LMX_OK);
    LMXHandle command = 0;
    ASSERT_EQ(api.command->create(LMX_COMMAND_CAPTURE, &command), LMX_OK);
    LMXHandle progress = 0;
    // A progress handle can be taken from a command that was never sent, so all handle kinds exist
    // before anything is connected.
    ASSERT_EQ(api.command->result(0, &progress, command), LMX_OK);

    // Foreign: a handle of another kind.
    EXPECT_EQ(api.settings->setTcpServer("127.0.0.1", 7001, app), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.application->open(settings), LMX_E_INVALID_HANDLE);
    // Settings and app swapped: each is a live handle, but of the wrong kind for its position.
    EXPECT_EQ(api.application->attachSettings(app, settings), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.application->queueCommand(progress, app), LMX_E_INVALID_HANDLE);
    std::uint32_t count = 0;
    EXPECT_EQ(api.avatar->joints(nullptr, &count, command), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.progress->requiredCount(&count, command), LMX_E_INVALID_HANDLE);
    float x, y, z, w;
    EXPECT_EQ(api.joint->globalRotation(&x, &y, &z, &w, app), LMX_E_INVALID_HANDLE);

    // Made up.
    for (const LMXHandle bogus : {LMXHandle{0}, LMXHandle{1}, ~LMXHandle{0}, app + 1000, LMXHandle{0x0400000000000040}}) {
        EXPECT_EQ(api.application->close(bogus), LMX_E_INVALID_HANDLE) << bogus;
        std::uint32_t tag = 0;
        EXPECT_EQ(api.joint->tag(&tag, bogus), LMX_E_INVALID_HANDLE) << bogus;
    }

    // Stale: destroyed objects stay destroyed.
    EXPECT_EQ(api.settings->destroy(settings), LMX_OK);
    // A destroyed handle is not reused, so a second destroy fails instead of hitting another
    // object.
    EXPECT_EQ(api.settings->destroy(settings), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.settings->setOption4(0, settings), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.application->attachSettings(settings, app), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.application->destroy(app), LMX_OK);
    EXPECT_EQ(api.application->destroy(app), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.application->pollEvents(nullptr, &count, app), LMX_E_INVALID_HANDLE);
}

TEST_F(LumivoInterface, SettingsRefuseBadValuesAndOpenNeedsAServer) {
    LMXHandle settings = 0;
    ASSERT_EQ(api.settings->create(&settings), LMX_OK);
    // Only a numeric IPv4 address is accepted. An octet above 255, a host name, an empty or null
    // string, and port 0 are refused.
    EXPECT_EQ(api.settings->setTcpServer("127.0.0.300", 7001, settings), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.settings->setTcpServer("mocap.example", 7001, settings), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.settings->setTcpServer("", 7001, settings), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.settings->setTcpServer("127.0.0.1", 0, settings), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.settings->setTcpServer(nullptr, 7001, settings), LMX_E_INVALID_ARGUMENT);
    // Unlike setTcpServer, the local UDP end accepts an empty address and port 0.
    EXPECT_EQ(api.settings->setUdpLocal("", 0, settings), LMX_OK) << "any address, ephemeral port";
    // -1 and 256 are both refused.
    EXPECT_EQ(api.settings->setOption5(256, settings), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.settings->setOption5(-1, settings), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.settings->create(nullptr), LMX_E_INVALID_ARGUMENT);

    LMXHandle app = 0;
    ASSERT_EQ(api.application->create(&app), LMX_OK);
    // A missing or incomplete configuration is a state error at open, not an argument error.
    EXPECT_EQ(api.application->open(app), LMX_E_WRONG_STATE) << "no settings attached";
    ASSERT_EQ(api.application->attachSettings(settings, app), LMX_OK);
    EXPECT_EQ(api.application->open(app), LMX_E_WRONG_STATE) << "settings without a server end";
    EXPECT_EQ(api.application->close(app), LMX_OK) << "closing what never opened is harmless";
    std::uint32_t count = 7;
    // Null records with a count pointer asks only how many events are pending. With none it
    // returns LMX_NO_EVENT and overwrites the 7 with 0.
    EXPECT_EQ(api.application->pollEvents(nullptr, &count, app), LMX_NO_EVENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(api.application->pollEvents(nullptr, nullptr, app), LMX_E_INVALID_ARGUMENT);
    EXPECT_EQ(api.application->destroy(app), LMX_OK);
    EXPECT_EQ(api.settings->destroy(settings), LMX_OK);
}

TEST_F(LumivoInterface, PollRecordsJointListsAndValuesFromALiveStream) {
    TcpTestServer server;
    LMXResult opened = -1;
    const LMXHandle app = api.createAndOpen(true, server.port(), &opened);
    ASSERT_EQ(opened, LMX_OK);
    ASSERT_TRUE(server.accept());
    EXPECT_EQ(api.application->open(app), LMX_E_WRONG_STATE) << "already open";
    ASSERT_TRUE(server.send(std::string(kSmallHeader) + smallFrame(10) + smallFrame(20) + smallFrame(30)));

    // Wait until all three frames are pending, then poll by hand.
    std::uint32_t pending = 0;
    // Counting with null records takes nothing, so the loop can wait up to 400 × 5 ms = 2 s for
    // all three frames.
    for (int i = 0; i < 400 && pending < 3; ++i) {
        std::this_thread::sleep_for(5ms);
        const LMXResult counted = api.application->pollEvents(nullptr, &pending, app);
        ASSERT_EQ(counted, pending > 0 ? LMX_OK : LMX_NO_EVENT);
    }
    ASSERT_EQ(pending, 3u);

    // A record whose size field is not 64 is refused and nothing is taken.
    LMXEvent records[4] = {};
    for (LMXEvent& record : records)
        record.size = 64;
    records[1].size = 0;
    std::uint32_t count = 2;
    // One record with the wrong size refuses the whole call. All three events stay pending, as the
    // next poll shows.
    EXPECT_EQ(api.application->pollEvents(records, &count, app), LMX_E_INVALID_ARGUMENT);

    // Truncated poll: two of three, the record beyond the count untouched.
    records[1].size = 64;
    // The 0xAB fill shows whether anything is written past the count passed in.
    std::memset(&records[2], 0xAB, sizeof(LMXEvent));
    count = 2;
    ASSERT_EQ(api.application->pollEvents(records, &count, app), LMX_OK);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(fieldAt<std::uint32_t>(records[2], 0), 0xABABABABu);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(fieldAt<std::uint32_t>(records[i], 0), 64u);
        EXPECT_EQ(fieldAt<std::uint32_t>(records[i], 4), std::uint32_t{LMX_EVENT_AVATAR_UPDATED});
        // Avatar events leave replyKind at 0.
        EXPECT_EQ(fieldAt<std::uint32_t>(records[i], 24), 0u);
    }

    // The avatar of the first event: 59 joints, count first, then a truncated list.
    const LMXHandle avatar = fieldAt<LMXHandle>(records[0], 16);
    std::uint32_t jointCount = 0;
    ASSERT_EQ(api.avatar->joints(nullptr, &jointCount, avatar), LMX_OK);
    ASSERT_EQ(jointCount, 59u);
    // 61 slots hold the sentinel 0xDEAD, so writes past the capacity passed in can be seen.
    std::vector<LMXHandle> joints(61, 0xDEADu);
    std::uint32_t capacity = 10;
    // With capacity 10 the call writes 10 handles and returns 59, the full count, in capacity.
    ASSERT_EQ(api.avatar->joints(joints.data(), &capacity, avatar), LMX_OK);
    EXPECT_EQ(capacity, 59u) << "the real count";
    EXPECT_EQ(joints[10], 0xDEADu) << "nothing written beyond the count passed";
    capacity = 59;
    ASSERT_EQ(api.avatar->joints(joints.data(), &capacity, avatar), LMX_OK);
    EXPECT_EQ(joints[59], 0xDEADu);
    for (std::uint32_t i = 0; i < 59; ++i) {
        std::uint32_t tag = 99;
        ASSERT_EQ(api.joint->tag(&tag, joints[i]), LMX_OK);
        // Each joint's tag equals its index in the list.
        EXPECT_EQ(tag, i);
    }
    std::uint64_t frameNumber = 0;
    ASSERT_EQ(api.avatar->frameNumber(&frameNumber, avatar), LMX_OK);
    // Frame numbering starts at 1.
    EXPECT_EQ(frameNumber, 1u);

    // Hips at (10, 2, 3); Spine 10 cm above; a missing joint (Head) rides on Spine.
    float x = 0, y = 0, z = 0, w = 0;
    ASSERT_EQ(api.joint->globalPosition(&x, &y, &z, joints[0]), LMX_OK);
    EXPECT_EQ(x, 10.f);
    EXPECT_EQ(y, 2.f);
    EXPECT_EQ(z, 3.f);
    ASSERT_EQ(api.joint->globalPosition(&x, &y, &z, joints[7]), LMX_OK);
    // Spine (index 7) is at y = 2 from Hips plus 10 = 12.
    EXPECT_EQ(y, 12.f);
    ASSERT_EQ(api.joint->localPosition(&x, &y, &z, joints[12]), LMX_OK);
    // Head (index 12) is missing from the stream: its local position is 0 and its local rotation
    // identity (w = 1), so its global position equals Spine's.
    EXPECT_EQ(y, 0.f);
    ASSERT_EQ(api.joint->globalPosition(&x, &y, &z, joints[12]), LMX_OK);
    EXPECT_EQ(y, 12.f);
    ASSERT_EQ(api.joint->localRotation(&x, &y, &z, &w, joints[12]), LMX_OK);
    EXPECT_EQ(w, 1.f);
    // Each component pointer is required, and a null one is refused.
    EXPECT_EQ(api.joint->localRotation(nullptr, &y, &z, &w, joints[12]), LMX_E_INVALID_ARGUMENT);

    // The next poll hands out the third frame and retires the first two snapshots.
    const std::vector<LMXEvent> rest = api.poll(app);
    ASSERT_EQ(rest.size(), 1u);
    // The first two snapshots' joint and avatar handles are now invalid.
    EXPECT_EQ(api.joint->globalPosition(&x, &y, &z, joints[0]), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.avatar->frameNumber(&frameNumber, avatar), LMX_E_INVALID_HANDLE);
    capacity = 1;
    // Capacity 1 fetches just the first joint, Hips, of the third frame, whose x is 30.
    ASSERT_EQ(api.avatar->joints(joints.data(), &capacity, rest[0].payload.handle), LMX_OK);
    ASSERT_EQ(api.joint->globalPosition(&x, &y, &z, joints[0]), LMX_OK);
    EXPECT_EQ(x, 30.f);

    count = 4;
    // Everything has been taken, so the queue is empty and count is reset to 0.
    EXPECT_EQ(api.application->pollEvents(records, &count, app), LMX_NO_EVENT);
    EXPECT_EQ(count, 0u);

    api.closeAndDestroy(app);
    // Closing invalidates the snapshot handles the last poll handed out.
    EXPECT_EQ(api.joint->globalPosition(&x, &y, &z, joints[0]), LMX_E_INVALID_HANDLE) << "close retires snapshots";
}

TEST_F(LumivoInterface, OpenFailsWithinItsBoundWhenTheServerIsDown) {
    const auto start = Clock::now();
    LMXResult opened = -1;
    const LMXHandle tcpApp = api.createAndOpen(true, closedTcpPort(), &opened);
    EXPECT_EQ(opened, LMX_E_CONNECT_FAILED);
    // The refused TCP connect must fail well within 2.5 s.
    EXPECT_LT(Clock::now() - start, 2500ms);
    // Command handle 0 is never valid, so the call is refused by handle even though the open
    // failed.
    EXPECT_EQ(api.application->queueCommand(0, tcpApp), LMX_E_INVALID_HANDLE);
    api.closeAndDestroy(tcpApp);

    // UDP: a port that answers nothing (bound, silent) - open waits its 2 s and gives up.
    UdpTestServer silent;
    const auto udpStart = Clock::now();
    const LMXHandle udpApp = api.createAndOpen(false, silent.port(), &opened);
    const auto waited = Clock::now() - udpStart;
    EXPECT_EQ(opened, LMX_E_CONNECT_FAILED);
    // UDP open waits about 2 s for an answer, accepted here as between 1.9 and 3 s.
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 3000ms);
    // The subscription sent by open is already queued, so 10 ms is enough to receive it.
    EXPECT_EQ(silent.receive(10ms), std::optional<std::string>("@SUBSCRIBE"));
    api.closeAndDestroy(udpApp);
}

TEST_F(LumivoInterface, CommandsTravelAndRepliesComeBackAsProgressAndResults) {
    LMXHandle rejected = 0;
    // Command kind 4 is refused at creation.
    EXPECT_EQ(api.command->create(4, &rejected), LMX_E_INVALID_ARGUMENT);
    LMXHandle calibration = 0;
    ASSERT_EQ(api.command->create(LMX_COMMAND_CALIBRATION, &calibration), LMX_OK);
    LMXHandle capture = 0;
    ASSERT_EQ(api.command->create(LMX_COMMAND_CAPTURE, &capture), LMX_OK);
    // The capture command has a parameter 0 but no parameter 1.
    EXPECT_EQ(api.command->setIntParameter(1, 5, capture), LMX_E_OUT_OF_RANGE);
    ASSERT_EQ(api.command->setIntParameter(0, 2471, capture), LMX_OK);

    TcpTestServer server;
    LMXResult opened = -1;
    const LMXHandle app = api.createAndOpen(true, server.port(), &opened);
    ASSERT_EQ(opened, LMX_OK);
    ASSERT_TRUE(server.accept());

    ASSERT_EQ(api.application->queueCommand(capture, app), LMX_OK);
    // Queueing the same command handle a second time is refused.
    EXPECT_EQ(api.application->queueCommand(capture, app), LMX_E_WRONG_STATE) << "a command is queued once";
    ASSERT_EQ(api.application->queueCommand(calibration, app), LMX_OK);
    const auto captureLine = server.readLine();
    const auto calibrationLine = server.readLine();
    ASSERT_TRUE(captureLine && calibrationLine);
    EXPECT_EQ(captureLine->rfind("@COMMAND\t", 0), 0u);
    // On the wire, capture with parameter 2471 ends in "\t0\t2471" and calibration ends in
    // "\t3\t0".
    EXPECT_EQ(captureLine->substr(captureLine->size() - 7), "\t0\t2471");
    EXPECT_EQ(calibrationLine->substr(calibrationLine->size() - 4), "\t3\t0");
    // The id starts at position 9, right after the 9 characters of "@COMMAND\t", and runs to the
    // next tab.
    const std::string id = calibrationLine->substr(9, calibrationLine->find('\t', 9) - 9);

    LMXHandle progress = 0;
    ASSERT_EQ(api.command->result(0, &progress, calibration), LMX_OK);
    std::uint32_t count = 0;
    // Before any reply, the progress object has no data.
    EXPECT_EQ(api.progress->requiredCount(&count, progress), LMX_E_NO_DATA);

    ASSERT_TRUE(server.send("@PROGRESS\t" + id + "\tREQUIRED\tT-Pose\tA Pose\n"));
    ASSERT_TRUE(server.send("@PROGRESS\t" + id + "\tSTEP\t1\tT-Pose\t3\t0\n"));
    // A reply to id 999999, which was never sent, and the unknown "@FUTURE" line are both dropped
    // without an event.
    ASSERT_TRUE(server.send("@PROGRESS\t999999\tSTEP\t1\tnobody's\t3\t0\n@FUTURE\tthing\n"));
    ASSERT_TRUE(server.send("@RESULT\t" + id + "\t0\n@NOTICE\t2\n"));

    std::vector<LMXEvent> events;
    std::vector<std::uint32_t> requiredCounts; // as each reply tells it, read while its handle is valid
    // The callback returns true, ending the wait, once the notice arrives; that is the last line
    // sent.
    ASSERT_TRUE(api.pollUntil(app, [&](const LMXEvent& event) {
        events.push_back(event);
        if (event.kind == LMX_EVENT_COMMAND_REPLY) {
            LMXHandle replyProgress = 0;
            std::uint32_t required = 99;
            EXPECT_EQ(api.command->result(0, &replyProgress, event.payload.handle), LMX_OK);
            EXPECT_EQ(api.progress->requiredCount(&required, replyProgress), LMX_OK);
            requiredCounts.push_back(required);
        }
        return event.kind == LMX_EVENT_NOTICE;
    }));
    ASSERT_EQ(events.size(), 4u) << "the reply for an unknown id and the unknown line are ignored";
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(events[i].kind, std::uint32_t{LMX_EVENT_COMMAND_REPLY});
        // Each reply event has its own handle, separate from the command handle.
        EXPECT_NE(events[i].payload.handle, calibration) << "a reply has a handle of its own";
        EXPECT_EQ(events[i].replyKind, i < 2 ? std::uint32_t{LMX_REPLY_PROGRESS} : std::uint32_t{LMX_REPLY_RESULT});
    }
    EXPECT_NE(events[0].payload.handle, events[1].payload.handle);
    // The two REQUIRED names stay on the command, so the STEP and RESULT replies read 2 as well.
    EXPECT_EQ(requiredCounts, (std::vector<std::uint32_t>{2, 2, 2}));
    // For a notice event the payload holds the notice number from the line, here 2.
    EXPECT_EQ(events[3].payload.code, 2u);

    // The progress object as the manager reads it: count, names (length first), current step.
    ASSERT_EQ(api.progress->requiredCount(&count, progress), LMX_OK);
    ASSERT_EQ(count, 2u);
    std::uint32_t length = 0;
    // A null buffer asks for the length: "A Pose" has 6 characters, which with the NUL makes 7.
    ASSERT_EQ(api.progress->requiredName(nullptr, &length, 1, progress), LMX_OK);
    EXPECT_EQ(length, 7u) << "\"A Pose\" and its NUL";
    std::string name(length, 'x');
    ASSERT_EQ(api.progress->requiredName(name.data(), &length, 1, progress), LMX_OK);
    EXPECT_STREQ(name.c_str(), "A Pose");
    char small[4] = {'x', 'x', 'x', 'x'};
    length = 3;
    // With length 3 the call writes "T-" and a NUL into the first three bytes, then reports the 7
    // bytes that "T-Pose" needs.
    ASSERT_EQ(api.progress->requiredName(small, &length, 0, progress), LMX_OK);
    EXPECT_STREQ(small, "T-") << "truncated, terminated";
    EXPECT_EQ(small[3], 'x') << "nothing written beyond the length passed";
    EXPECT_EQ(length, 7u);
    // Index 2 is past the two names.
    EXPECT_EQ(api.progress->requiredName(nullptr, &length, 2, progress), LMX_E_OUT_OF_RANGE);

    std::uint32_t status = 9;
    char stepName[256] = {};
    length = sizeof(stepName);
    ASSERT_EQ(api.progress->currentStep(&status, stepName, &length, progress), LMX_OK);
    // Status 1 in the STEP line reads back as LMX_STEP_COUNTDOWN.
    EXPECT_EQ(status, std::uint32_t{LMX_STEP_COUNTDOWN});
    EXPECT_STREQ(stepName, "T-Pose");
    std::uint32_t countdown = 0;
    // The step is looked up by name. "T-Pose" has countdown 3 from its STEP line, and an unknown
    // name such as "Sitting" is out of range.
    ASSERT_EQ(api.progress->stepCountdown(&countdown, stepName, progress), LMX_OK);
    EXPECT_EQ(countdown, 3u);
    EXPECT_EQ(api.progress->stepProgress(&countdown, "Sitting", progress), LMX_E_OUT_OF_RANGE);

    api.closeAndDestroy(app);
    // Destroying the application also invalidates its commands and their progress handles.
    EXPECT_EQ(api.command->result(0, &progress, calibration), LMX_E_INVALID_HANDLE)
        << "commands go with the application they were queued on";
    EXPECT_EQ(api.progress->requiredCount(&count, progress), LMX_E_INVALID_HANDLE);
}

TEST_F(LumivoInterface, QueueingNeedsAnOpenApplication) {
    LMXHandle command = 0;
    ASSERT_EQ(api.command->create(LMX_COMMAND_FAST_A, &command), LMX_OK);
    LMXHandle app = 0;
    ASSERT_EQ(api.application->create(&app), LMX_OK);
    // Queueing on an application that was created but never opened is a state error.
    EXPECT_EQ(api.application->queueCommand(command, app), LMX_E_WRONG_STATE);
    EXPECT_EQ(api.application->destroy(app), LMX_OK);
}

TEST_F(LumivoInterface, UdpSubscribesStreamsCarriesCommandsAndSaysGoodbye) {
    UdpTestServer server;
    LMXResult opened = -1;
    LMXHandle app = 0;
    // UDP open blocks until the server answers the subscription, so it runs on another thread
    // while this thread plays the server.
    auto opening = std::async(std::launch::async, [&] { return api.createAndOpen(false, server.port(), &opened); });
    ASSERT_EQ(server.receive(), std::optional<std::string>("@SUBSCRIBE"));
    ASSERT_TRUE(server.send(kSmallHeader));
    app = opening.get();
    ASSERT_EQ(opened, LMX_OK);
    for (int x = 1; x <= 3; ++x)
        ASSERT_TRUE(server.send(smallFrame(x)));

    std::vector<float> hipsX;
    ASSERT_TRUE(api.pollUntil(app, [&](const LMXEvent& event) {
        if (event.kind == LMX_EVENT_AVATAR_UPDATED) {
            LMXHandle hips = 0;
            std::uint32_t one = 1;
            float x = 0, y = 0, z = 0;
            // Capacity 1 fetches only Hips, whose global x follows the x of each frame sent.
            EXPECT_EQ(api.avatar->joints(&hips, &one, event.payload.handle), LMX_OK);
            EXPECT_EQ(api.joint->globalPosition(&x, &y, &z, hips), LMX_OK);
            hipsX.push_back(x);
        }
        return hipsX.size() == 3;
    }));
    EXPECT_EQ(hipsX, (std::vector<float>{1.f, 2.f, 3.f}));

    LMXHandle fastA = 0;
    ASSERT_EQ(api.command->create(LMX_COMMAND_FAST_A, &fastA), LMX_OK);
    ASSERT_EQ(api.application->queueCommand(fastA, app), LMX_OK);
    // Keep-alive subscriptions can arrive at any time, so they are skipped when waiting for the
    // command.
    const auto commandLine = server.receiveSkippingSubscribes();
    ASSERT_TRUE(commandLine);
    EXPECT_EQ(commandLine->rfind("@COMMAND\t", 0), 0u);
    // Fast A is sent as "\t6\t0".
    EXPECT_EQ(commandLine->substr(commandLine->size() - 4), "\t6\t0");
    const std::string id = commandLine->substr(9, commandLine->find('\t', 9) - 9);
    ASSERT_TRUE(server.send("@RESULT\t" + id + "\t0"));
    ASSERT_TRUE(api.pollUntil(app, [&](const LMXEvent& event) {
        if (event.kind != LMX_EVENT_COMMAND_REPLY || event.replyKind != LMX_REPLY_RESULT)
            return false;
        LMXHandle replyProgress = 0;
        std::uint32_t count = 0;
        EXPECT_EQ(api.command->result(0, &replyProgress, event.payload.handle), LMX_OK);
        // Even after its result arrives, Fast A's progress object has no data.
        EXPECT_EQ(api.progress->requiredCount(&count, replyProgress), LMX_E_NO_DATA) << "Fast A reports no progress";
        return true;
    }));

    api.closeAndDestroy(app);
    // Closing sends "@BYE" to the server.
    EXPECT_EQ(server.receiveSkippingSubscribes(), std::optional<std::string>("@BYE"));
}

TEST_F(LumivoInterface, UdpReportsAServerThatGoesAwayAndKeepsSubscribing) {
    // Held by pointer so the server can be destroyed while the application still uses its port.
    auto server = std::make_unique<UdpTestServer>();
    const std::uint16_t port = server->port();
    LMXResult opened = -1;
    auto opening = std::async(std::launch::async, [&] { return api.createAndOpen(false, port, &opened); });
    ASSERT_EQ(server->receive(), std::optional<std::string>("@SUBSCRIBE"));
    ASSERT_TRUE(server->send(std::string(kSmallHeader) + smallFrame(1)));
    const LMXHandle app = opening.get();
    ASSERT_EQ(opened, LMX_OK);

    server.reset(); // the port closes: the next keep-alive is answered by "port unreachable"
    std::vector<std::uint32_t> errors;
    // Waits up to 4 s for two error events.
    api.pollUntil(
        app,
        [&](const LMXEvent& event) {
            if (event.kind == LMX_EVENT_ERROR)
                errors.push_back(event.payload.code);
            return errors.size() == 2;
        },
        4000ms);
    // The two errors may arrive in either order, so they are sorted before comparing.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::uint32_t>{LMX_ERROR_CONNECTION_LOST, LMX_ERROR_STALLED}));
    api.closeAndDestroy(app);
}
