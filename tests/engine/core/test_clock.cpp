#include "engine/src/core/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

using ilx::Clock;

namespace {

// The millisecond readings are whole microseconds: ms * 1000 is (within float rounding) an
// integer.
bool isWholeMicroseconds(float ms) {
    const double micros = static_cast<double>(ms) * 1000.0;
    return std::abs(micros - std::round(micros)) < 1e-3 * std::max(1.0, micros / 1000.0);
}

} // namespace

// The first tick of a process must yield 0, whatever other tests of this program have done:
// the "threadsafe" death-test style re-runs the program for this statement alone, so the
// clock's process state is fresh there.
TEST(ClockDeathTest, FirstFrameTickOfTheProcessIsZeroAndTheNextIsTheTimeSinceIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int failures = 0;
            if (Clock::frameDeltaMs() != 0.0f)
                failures |= 1;
            if (Clock::frameTick() != 0.0f)
                failures |= 2;
            Clock::sleepMs(20.0f);
            const float second = Clock::frameTick();
            // Milliseconds, not seconds or microseconds: 20 ms of sleep reads as 20 and a bit.
            if (!(second >= 20.0f && second < 2000.0f))
                failures |= 4;
            if (Clock::frameDeltaMs() != second)
                failures |= 8;
            std::exit(failures);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(Clock, FrameTicksAreNonNegativeAndKeptForFrameDelta) {
    Clock::frameTick();
    for (int i = 0; i < 200; ++i) {
        const float delta = Clock::frameTick();
        EXPECT_GE(delta, 0.0f);
        EXPECT_EQ(Clock::frameDeltaMs(), delta);
        EXPECT_TRUE(isWholeMicroseconds(delta)) << delta;
    }
}

TEST(Clock, ElapsedStartsNearZeroAfterResetAndNeverGoesBack) {
    Clock::reset();
    const float first = Clock::elapsedMs();
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, 50.0f);  // loose: a busy shared machine may deschedule us
    float previousMs = first;
    std::int64_t previousNs = Clock::elapsedNs();
    for (int i = 0; i < 10000; ++i) {
        const float ms = Clock::elapsedMs();
        const std::int64_t ns = Clock::elapsedNs();
        ASSERT_GE(ms, previousMs);
        ASSERT_GE(ns, previousNs);
        previousMs = ms;
        previousNs = ns;
    }
    EXPECT_TRUE(isWholeMicroseconds(Clock::elapsedMs()));
}

TEST(Clock, NanosecondAndMillisecondReadingsAgree) {
    Clock::reset();
    Clock::sleepMs(5.0f);
    const std::int64_t before = Clock::elapsedNs();
    const float ms = Clock::elapsedMs();
    const std::int64_t after = Clock::elapsedNs();
    // The ms reading lies between the two ns readings, truncated to whole microseconds.
    EXPECT_GE(static_cast<double>(ms), static_cast<double>(before / 1000) * 0.001 - 1e-4);
    EXPECT_LE(static_cast<double>(ms), static_cast<double>(after) * 1e-6 + 1e-4);
    EXPECT_GE(before, 5'000'000);
}

TEST(Clock, SleepMsSleepsAboutThatLong) {
    struct Case {
        float ms;
        double atLeastMs;
    };
    for (const Case c : {Case{30.0f, 30.0}, Case{1.5f, 1.5}, Case{0.0f, 0.0}}) {
        const auto start = std::chrono::steady_clock::now();
        Clock::sleepMs(c.ms);
        const double sleptMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(sleptMs, c.atLeastMs) << c.ms;
        // Loose upper bound, only tight enough to catch seconds taken for milliseconds.
        EXPECT_LT(sleptMs, c.atLeastMs + 900.0) << c.ms;
    }
}

TEST(Clock, SleepMsReturnsAtOnceForNonPositiveAndNaNAmounts) {
    for (const float ms : {0.0f, -5.0f, -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::quiet_NaN(), 0.0004f}) {
        const auto start = std::chrono::steady_clock::now();
        Clock::sleepMs(ms);
        const double sleptMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(sleptMs, 500.0) << ms;
    }
}
