// The Robot's offline time seam: a step whose timestamp is the take's own time.

#include "retarget/Robot.h"

#include "output/FrameRecord.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace {

constexpr int64_t kSecondNs = 1000000000;

void queueRestUpdate(oru::Robot& robot) {
    oru::AvatarFrameRecord frame;
    frame.present.fill(true);
    robot.queueAvatarFrame(frame);
}

// A clock that counts how often it is read.
struct CountingClock {
    int64_t nowNs = 5 * kSecondNs;
    int reads = 0;
};

TEST(OfflineTakeTime, TimestampIsTheTakeTimeSplitIntoSecondsAndNanoseconds) {
    struct Case {
        int64_t takeTimeNs;
        int32_t seconds;
        int32_t nanoseconds;
    };
    const Case cases[] = {
        {0, 0, 0},
        {16666700, 0, 16666700},
        {999999999, 0, 999999999},
        {kSecondNs, 1, 0},
        {9 * kSecondNs + 983353300, 9, 983353300},
        {int64_t{2147483647} * kSecondNs + 999999999, 2147483647, 999999999},
    };
    for (const Case& c : cases) {
        oru::Robot robot([] { return int64_t{0}; });
        queueRestUpdate(robot);
        EXPECT_TRUE(robot.stepAtTakeTime(0.0166667f, c.takeTimeNs));
        EXPECT_EQ(robot.state().timestampSeconds, c.seconds) << c.takeTimeNs;
        EXPECT_EQ(robot.state().timestampNanoseconds, c.nanoseconds) << c.takeTimeNs;
        EXPECT_EQ(robot.state().timeStepS, 0.0166667f);

        // The record carries both.
        std::string text;
        oru::serializeFrame(robot, text, true);
        const nlohmann::json record = nlohmann::json::parse(text);
        EXPECT_EQ(record["timestamp"][0].get<int64_t>(), c.seconds);
        EXPECT_EQ(record["timestamp"][1].get<int64_t>(), c.nanoseconds);
        EXPECT_EQ(record["delta_time"].get<double>(), double(0.0166667f));
    }
}

TEST(OfflineTakeTime, TheClockIsNotReadAndAStepWithoutSamplesDoesNothing) {
    CountingClock clock;
    oru::Robot robot([&clock] {
        ++clock.reads;
        clock.nowNs += 7000000;
        return clock.nowNs;
    });
    const int readsAfterConstruction = clock.reads;

    // Nothing queued: nothing happens, the timestamp keeps its value.
    EXPECT_FALSE(robot.stepAtTakeTime(0.01f, 3 * kSecondNs));
    EXPECT_EQ(robot.state().timestampSeconds, 0);
    EXPECT_EQ(robot.state().timeStepS, 0.0f);

    queueRestUpdate(robot);
    EXPECT_TRUE(robot.stepAtTakeTime(0.01f, 3 * kSecondNs + 5));
    EXPECT_EQ(clock.reads, readsAfterConstruction);
    EXPECT_EQ(robot.state().timestampSeconds, 3);
    EXPECT_EQ(robot.state().timestampNanoseconds, 5);

    // The three copies of a first update carry one step; the next finds nothing new and
    // leaves the timestamp alone.
    EXPECT_FALSE(robot.stepAtTakeTime(0.01f, 4 * kSecondNs));
    EXPECT_EQ(robot.state().timestampSeconds, 3);
}

TEST(OfflineTakeTime, TheLiveStepStillMeasuresOnTheClock) {
    CountingClock clock;
    oru::Robot robot([&clock] {
        ++clock.reads;
        return clock.nowNs;
    });
    queueRestUpdate(robot);
    robot.stepAtTakeTime(0.5f, 42 * kSecondNs);

    // A live step after an offline one measures from the construction, as before.
    queueRestUpdate(robot);
    clock.nowNs += 250000000; // 0.25 s later
    robot.step(0.0f);
    EXPECT_FLOAT_EQ(robot.state().timeStepS, 0.25f);
    EXPECT_EQ(robot.state().timestampSeconds, 0);
    EXPECT_EQ(robot.state().timestampNanoseconds, 250000000);
}

} // namespace
