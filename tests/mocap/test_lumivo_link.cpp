// The link under faults, through the shared library against a live test server: a vanishing
// server, malformed data of every kind, silence, an application that is not polled, a clean
// connection afterwards, and command replies that pile up between two polls.

#include "mocap/LumivoTestClient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace lumivo_test;

namespace {

class LumivoLink : public ::testing::Test {
protected:
    void SetUp() override {
        LMXResult opened = -1;
        app = api.createAndOpen(true, server.port(), &opened);
        ASSERT_EQ(opened, LMX_OK);
        ASSERT_TRUE(server.accept());
    }
    void TearDown() override { api.closeAndDestroy(app); }

    // The hips' x of every avatar update, and every error code, until the frame with hips x
    // == lastX arrives.
    void collectUntilFrame(int lastX, std::vector<float>& hipsX, std::vector<std::uint32_t>& errors) {
        const bool arrived = api.pollUntil(app, [&](const LMXEvent& event) {
            if (event.kind == LMX_EVENT_ERROR)
                errors.push_back(event.payload.code);
            if (event.kind != LMX_EVENT_AVATAR_UPDATED)
                return false;
            LMXHandle hips = 0;
            std::uint32_t one = 1;
            float x = 0, y = 0, z = 0;
            EXPECT_EQ(api.avatar->joints(&hips, &one, event.payload.handle), LMX_OK);
            EXPECT_EQ(api.joint->globalPosition(&x, &y, &z, hips), LMX_OK);
            hipsX.push_back(x);
            return x == static_cast<float>(lastX);
        });
        EXPECT_TRUE(arrived) << "frame " << lastX << " never came";
    }

    // Queues a calibration command and reads its line at the server: `id` is the command's id
    // on the wire, `progress` the start of a progress line for it.
    void startCalibration(LMXHandle& calibration, std::string& id, std::string& progress) {
        ASSERT_EQ(api.command->create(LMX_COMMAND_CALIBRATION, &calibration), LMX_OK);
        ASSERT_EQ(api.application->queueCommand(calibration, app), LMX_OK);
        const auto commandLine = server.readLine();
        ASSERT_TRUE(commandLine);
        id = commandLine->substr(9, commandLine->find('\t', 9) - 9);
        progress = "@PROGRESS\t" + id + "\t";
    }

    // Waits until at least minCount events are pending and the count has settled, without
    // taking any: what the next poll will hand out at once.
    bool waitForPending(std::uint32_t minCount) {
        const auto deadline = Clock::now() + 3000ms;
        std::uint32_t settled = 0;
        while (Clock::now() < deadline) {
            std::uint32_t pending = 0;
            api.application->pollEvents(nullptr, &pending, app);
            if (pending >= minCount && pending == settled)
                return true;
            settled = pending;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // What a progress object tells, read as the mocap manager reads it: the required items,
    // then the current step with its countdown or progress ("-" for what is not there yet).
    std::string describeProgress(LMXHandle progress) const {
        std::string told;
        std::uint32_t count = 0;
        const LMXResult counted = api.progress->requiredCount(&count, progress);
        if (counted != LMX_OK)
            return "required code " + std::to_string(counted);
        for (std::uint32_t i = 0; i < count; ++i) {
            char name[64] = {};
            std::uint32_t length = sizeof(name);
            EXPECT_EQ(api.progress->requiredName(name, &length, i, progress), LMX_OK);
            told += std::string(name) + ",";
        }
        std::uint32_t status = 0;
        char step[64] = {};
        std::uint32_t length = sizeof(step);
        const LMXResult current = api.progress->currentStep(&status, step, &length, progress);
        if (current == LMX_E_NO_DATA)
            return told + " -";
        EXPECT_EQ(current, LMX_OK);
        told += " " + std::to_string(status) + " " + step;
        std::uint32_t value = 0;
        if (status == LMX_STEP_COUNTDOWN) {
            EXPECT_EQ(api.progress->stepCountdown(&value, step, progress), LMX_OK);
            told += " countdown " + std::to_string(value);
        } else if (status == LMX_STEP_PROGRESS) {
            EXPECT_EQ(api.progress->stepProgress(&value, step, progress), LMX_OK);
            told += " progress " + std::to_string(value);
        }
        return told;
    }

    // The progress a command handle or a reply event's handle answers through result.
    std::string describeResult(LMXHandle commandOrReply) const {
        LMXHandle progress = 0;
        const LMXResult found = api.command->result(0, &progress, commandOrReply);
        return found == LMX_OK ? describeProgress(progress) : "result code " + std::to_string(found);
    }

    LumivoApi api;
    TcpTestServer server;
    LMXHandle app = 0;
};

} // namespace

TEST_F(LumivoLink, MalformedDataIsReportedDroppedAndTheStreamGoesOn) {
    const std::string tooLong(std::size_t{1} << 21, '7'); // 2 MiB of digits, no line end
    const std::string stream = std::string("7 7 7 7 7 7 7 7 7\n") + // before any header
                               kSmallHeader + smallFrame(1) +
                               "hello there\n" +                       // garbage
                               "2 2 3 0 0 nan 0 0 0\n" +               // NaN
                               "3 2 3 0 0 1e30 0 0 0\n" +              // absurd
                               "4 2 3 0 0 0 0 0\n" +                   // too few
                               "5 2 3 0 0 0 0 0 0 0\n" +               // too many
                               tooLong + "\n" +                        // megabyte line
                               "@PROGRESS\tx\tSTEP\n" +                // broken control line
                               smallFrame(6) +
                               "\r\n" + smallFrame(7);                 // CRLF and blank lines
    ASSERT_TRUE(server.send(stream));

    std::vector<float> hipsX;
    std::vector<std::uint32_t> errors;
    collectUntilFrame(7, hipsX, errors);
    EXPECT_EQ(hipsX, (std::vector<float>{1.f, 6.f, 7.f}));
    EXPECT_EQ(errors, (std::vector<std::uint32_t>{LMX_ERROR_FRAME_WITHOUT_HEADER, LMX_ERROR_FRAME_NOT_A_NUMBER,
                                                  LMX_ERROR_FRAME_VALUE_RANGE, LMX_ERROR_FRAME_VALUE_RANGE,
                                                  LMX_ERROR_FRAME_VALUE_COUNT, LMX_ERROR_FRAME_VALUE_COUNT,
                                                  LMX_ERROR_LINE_TOO_LONG, LMX_ERROR_CONTROL_MALFORMED}));
}

TEST_F(LumivoLink, HeadersCanBeRejectedAndReplacedMidStream) {
    std::string huge = "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
    for (int j = 0; j < 1100; ++j)
        huge += "JOINT j" + std::to_string(j) + "\n{\nOFFSET 0 1 0\nCHANNELS 3 Zrotation Xrotation Yrotation\n";
    const std::string stream = std::string(kSmallHeader) + smallFrame(1) + huge + smallFrame(2) +
                               "HIERARCHY\nROOT Hips\n{\nOFFSET 0 0 0\nCHANNELS 2 Xposition Wobble\n}\nMOTION\n"
                               "Frame Time: 0.01\n" +
                               smallFrame(3) +
                               // A skeleton change: hips only, position channels.
                               "HIERARCHY\nROOT hip\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition Zposition\n}\n"
                               "MOTION\nFrames: 1\nFrame Time: 0.01\n4 0 0\n";
    ASSERT_TRUE(server.send(stream));

    std::vector<float> hipsX;
    std::vector<std::uint32_t> errors;
    collectUntilFrame(4, hipsX, errors);
    EXPECT_EQ(hipsX, (std::vector<float>{1.f, 4.f})) << "frames of rejected headers are dropped";
    EXPECT_EQ(errors, (std::vector<std::uint32_t>{LMX_ERROR_HEADER_TOO_LARGE, LMX_ERROR_HEADER_MALFORMED}));
}

TEST_F(LumivoLink, AServerThatVanishesGivesOneConnectionLostEvent) {
    ASSERT_TRUE(server.send(std::string(kSmallHeader) + smallFrame(1)));
    std::vector<float> hipsX;
    std::vector<std::uint32_t> errors;
    collectUntilFrame(1, hipsX, errors);
    server.closeClient();
    const auto events = api.eventsUntilCode(app, LMX_EVENT_ERROR, LMX_ERROR_CONNECTION_LOST);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().payload.code, std::uint32_t{LMX_ERROR_CONNECTION_LOST});

    // No stall reports on a dead link, no second loss; commands are refused.
    std::this_thread::sleep_for(1200ms);
    EXPECT_TRUE(api.poll(app).empty());
    LMXHandle command = 0;
    ASSERT_EQ(api.command->create(LMX_COMMAND_CAPTURE, &command), LMX_OK);
    EXPECT_EQ(api.application->queueCommand(command, app), LMX_E_NOT_CONNECTED);

    // The same application connects again after close.
    EXPECT_EQ(api.application->close(app), LMX_OK);
    ASSERT_EQ(api.application->open(app), LMX_OK);
    ASSERT_TRUE(server.accept());
    ASSERT_TRUE(server.send(std::string(kSmallHeader) + smallFrame(9)));
    hipsX.clear();
    collectUntilFrame(9, hipsX, errors);
    EXPECT_EQ(hipsX, (std::vector<float>{9.f}));
    EXPECT_EQ(api.application->queueCommand(command, app), LMX_OK) << "a refused command may be queued again";
}

TEST_F(LumivoLink, SilenceGivesOneStallEventPerSilence) {
    ASSERT_TRUE(server.send(std::string(kSmallHeader) + smallFrame(1)));
    const auto countStalls = [this](std::chrono::milliseconds window) {
        int stalls = 0;
        api.pollUntil(
            app,
            [&](const LMXEvent& event) {
                stalls += event.kind == LMX_EVENT_ERROR && event.payload.code == LMX_ERROR_STALLED ? 1 : 0;
                return false;
            },
            window);
        return stalls;
    };
    EXPECT_EQ(countStalls(2600ms), 1) << "2.6 s of silence is one stall";
    ASSERT_TRUE(server.send(smallFrame(2)));
    EXPECT_EQ(countStalls(600ms), 0);
    EXPECT_EQ(countStalls(1000ms), 1) << "a new silence after data is a new stall";
}

TEST_F(LumivoLink, AnApplicationThatIsNotPolledKeepsOnlyTheNewestUpdates) {
    std::string stream = kSmallHeader;
    for (int x = 1; x <= 600; ++x)
        stream += smallFrame(x);
    ASSERT_TRUE(server.send(stream));

    std::uint32_t pending = 0;
    for (int i = 0; i < 400; ++i) {
        std::this_thread::sleep_for(5ms);
        api.application->pollEvents(nullptr, &pending, app);
        if (pending == 256)
            break;
    }
    std::this_thread::sleep_for(100ms);
    api.application->pollEvents(nullptr, &pending, app);
    EXPECT_EQ(pending, 256u);

    std::vector<float> hipsX;
    std::vector<std::uint32_t> errors;
    collectUntilFrame(600, hipsX, errors);
    ASSERT_EQ(hipsX.size(), 256u);
    EXPECT_EQ(hipsX.front(), 345.f);
    EXPECT_TRUE(std::is_sorted(hipsX.begin(), hipsX.end()));
    EXPECT_TRUE(errors.empty());
}

TEST_F(LumivoLink, RepliesThatArriveBetweenTwoPollsEachKeepTheStateOfTheirOwnReply) {
    LMXHandle calibration = 0;
    std::string id, progress;
    ASSERT_NO_FATAL_FAILURE(startCalibration(calibration, id, progress));
    // Back to back, the same step twice with a new countdown: the later must not overwrite
    // what the earlier reply tells.
    ASSERT_TRUE(server.send(progress + "REQUIRED\tT-Pose\tA Pose\n" + progress + "STEP\t1\tT-Pose\t3\t0\n" +
                            progress + "STEP\t1\tT-Pose\t2\t0\n" + progress + "STEP\t2\tT-Pose\t0\t50\n" +
                            "@RESULT\t" + id + "\t0\n"));
    ASSERT_TRUE(waitForPending(5));

    std::vector<LMXEvent> replies = api.poll(app);
    std::erase_if(replies, [](const LMXEvent& event) { return event.kind != LMX_EVENT_COMMAND_REPLY; });
    ASSERT_EQ(replies.size(), 5u) << "all five replies in one poll";
    std::vector<std::string> told;
    std::vector<std::uint32_t> replyKinds;
    for (const LMXEvent& event : replies) {
        told.push_back(describeResult(event.payload.handle));
        replyKinds.push_back(event.replyKind);
    }
    EXPECT_EQ(told, (std::vector<std::string>{"T-Pose,A Pose, -", "T-Pose,A Pose, 1 T-Pose countdown 3",
                                              "T-Pose,A Pose, 1 T-Pose countdown 2",
                                              "T-Pose,A Pose, 2 T-Pose progress 50",
                                              "T-Pose,A Pose, 2 T-Pose progress 50"}));
    EXPECT_EQ(replyKinds, (std::vector<std::uint32_t>{LMX_REPLY_PROGRESS, LMX_REPLY_PROGRESS, LMX_REPLY_PROGRESS,
                                                      LMX_REPLY_PROGRESS, LMX_REPLY_RESULT}));
    EXPECT_EQ(describeResult(calibration), "T-Pose,A Pose, 2 T-Pose progress 50") << "the command tells the latest";

    // A reply stands for the command as of that reply; it is not a command to set or queue.
    const LMXHandle countdownTwo = replies[2].payload.handle;
    EXPECT_EQ(api.command->setIntParameter(0, 1, countdownTwo), LMX_E_INVALID_HANDLE);
    EXPECT_EQ(api.application->queueCommand(countdownTwo, app), LMX_E_INVALID_HANDLE);

    // Valid across a poll that hands out nothing; released by the next one that hands out
    // events, progress object included.
    EXPECT_TRUE(api.poll(app).empty());
    EXPECT_EQ(describeResult(countdownTwo), "T-Pose,A Pose, 1 T-Pose countdown 2");
    LMXHandle countdownTwoProgress = 0;
    ASSERT_EQ(api.command->result(0, &countdownTwoProgress, countdownTwo), LMX_OK);
    ASSERT_TRUE(server.send(progress + "STEP\t0\tA Pose\t3\t0\n"));
    ASSERT_TRUE(waitForPending(1));
    std::vector<LMXEvent> next = api.poll(app);
    std::erase_if(next, [](const LMXEvent& event) { return event.kind != LMX_EVENT_COMMAND_REPLY; });
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(describeResult(next[0].payload.handle), "T-Pose,A Pose, 0 A Pose");
    EXPECT_EQ(describeResult(countdownTwo), "result code 3");
    std::uint32_t count = 0;
    EXPECT_EQ(api.progress->requiredCount(&count, countdownTwoProgress), LMX_E_INVALID_HANDLE);

    // Closing releases the last poll's replies too.
    LMXHandle lastProgress = 0;
    ASSERT_EQ(api.command->result(0, &lastProgress, next[0].payload.handle), LMX_OK);
    ASSERT_EQ(api.application->close(app), LMX_OK);
    EXPECT_EQ(describeResult(next[0].payload.handle), "result code 3");
    EXPECT_EQ(api.progress->requiredCount(&count, lastProgress), LMX_E_INVALID_HANDLE);
}

TEST_F(LumivoLink, ANameWithANulInsideIsAMalformedLineSoEveryStepHandedOutCanBeLookedUp) {
    LMXHandle calibration = 0;
    std::string id, progress;
    ASSERT_NO_FATAL_FAILURE(startCalibration(calibration, id, progress));
    const std::string nul(1, '\0');
    ASSERT_TRUE(server.send(progress + "REQUIRED\tT-" + nul + "Pose\n" + progress + "STEP\t1\tT-" + nul +
                            "Pose\t3\t0\n" + progress + "STEP\t1\tA Pose\t2\t0\n"));
    ASSERT_TRUE(waitForPending(3));

    std::vector<LMXEvent> events = api.poll(app);
    // Silence before the first header may have been reported meanwhile; it is not what is tested.
    std::erase_if(events, [](const LMXEvent& event) {
        return event.kind == LMX_EVENT_ERROR && event.payload.code == LMX_ERROR_STALLED;
    });
    std::vector<std::string> seen;
    for (const LMXEvent& event : events) {
        if (event.kind == LMX_EVENT_ERROR) {
            seen.push_back("error " + std::to_string(event.payload.code));
            continue;
        }
        ASSERT_EQ(event.kind, std::uint32_t{LMX_EVENT_COMMAND_REPLY});
        // Read as the mocap manager reads a step: the name handed out is the key of its values.
        LMXHandle progressHandle = 0;
        ASSERT_EQ(api.command->result(0, &progressHandle, event.payload.handle), LMX_OK);
        std::uint32_t status = 0;
        char step[256] = {};
        std::uint32_t length = sizeof(step);
        const LMXResult current = api.progress->currentStep(&status, step, &length, progressHandle);
        if (current == LMX_E_NO_DATA) {
            seen.push_back("reply without a step");
            continue;
        }
        ASSERT_EQ(current, LMX_OK);
        std::uint32_t countdown = 0;
        EXPECT_EQ(api.progress->stepCountdown(&countdown, step, progressHandle), LMX_OK) << '"' << step << '"';
        seen.push_back("step " + std::string(step) + " countdown " + std::to_string(countdown));
    }
    const std::string malformed = "error " + std::to_string(LMX_ERROR_CONTROL_MALFORMED);
    EXPECT_EQ(seen, (std::vector<std::string>{malformed, malformed, "step A Pose countdown 2"}));
}
