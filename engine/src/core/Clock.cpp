#include "engine/src/core/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace ilx {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Process-wide state, zero at program start. Relaxed ordering is enough: each value stands on
// its own, and the start is published before the worker thread starts (thread start orders it).
std::atomic<std::int64_t> startNs{0};
std::atomic<std::int64_t> previousTickNs{0};
std::atomic<bool> firstTickPending{true};
std::atomic<float> frameDeltaMsValue{0.0f};

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now().time_since_epoch()).count();
}

// Whole microseconds of a nanosecond span, in milliseconds. The product is formed in double
// and rounded once to float, so 12345 us gives the float nearest to 12.345.
float wholeMicrosecondsAsMs(std::int64_t spanNs) {
    const std::int64_t micros = spanNs / 1000;
    return static_cast<float>(static_cast<double>(micros) * 0.001);
}

} // namespace

void Clock::reset() {
    startNs.store(nowNs(), std::memory_order_relaxed);
}

std::int64_t Clock::elapsedNs() {
    return nowNs() - startNs.load(std::memory_order_relaxed);
}

float Clock::elapsedMs() {
    return wholeMicrosecondsAsMs(elapsedNs());
}

float Clock::frameTick() {
    const std::int64_t now = nowNs();
    const std::int64_t previous = previousTickNs.exchange(now, std::memory_order_relaxed);
    const bool first = firstTickPending.exchange(false, std::memory_order_relaxed);
    const float deltaMs = first ? 0.0f : wholeMicrosecondsAsMs(now - previous);
    frameDeltaMsValue.store(deltaMs, std::memory_order_relaxed);
    return deltaMs;
}

float Clock::frameDeltaMs() {
    return frameDeltaMsValue.load(std::memory_order_relaxed);
}

void Clock::sleepMs(float ms) {
    // Written so that NaN fails the test; a year caps the amount, which keeps the conversion
    // to integer microseconds defined for any float.
    if (!(ms > 0.0f))
        return;
    constexpr double kLongestSleepMs = 365.0 * 24.0 * 3600.0 * 1000.0;
    const double clampedMs = ms < kLongestSleepMs ? static_cast<double>(ms) : kLongestSleepMs;
    const auto amount = std::chrono::microseconds(static_cast<std::int64_t>(clampedMs * 1000.0));
    if (amount.count() <= 0)
        return;
    const SteadyClock::time_point deadline = SteadyClock::now() + amount;
    // sleep_until may return early on a signal; go back to sleep until the deadline passes.
    while (SteadyClock::now() < deadline)
        std::this_thread::sleep_until(deadline);
}

} // namespace ilx
