#pragma once

#include <cstdint>

namespace ilx {

// The process-wide engine clock over the monotonic clock (std::chrono::steady_clock).
//
// All readings are taken in nanoseconds; the millisecond accessors truncate to whole
// microseconds first, so they read like 12.345. Because a float holds only 24 bits of
// mantissa, elapsedMs() loses resolution as the program runs (steps of about 1 ms after
// 2.5 hours, 8 ms after 20 hours); anything that paces itself on elapsed time over long runs
// uses elapsedNs() instead.
//
// Threads: reset() runs once at engine start, before the streaming worker exists; elapsedMs(),
// elapsedNs() and sleepMs() may then be called from any thread. frameTick() and frameDeltaMs()
// belong to the GUI thread. The state is held in atomics, so a stray call from another thread
// is still free of data races.
class Clock {
public:
    Clock() = delete;

    // Start of elapsed time := now. Before the first reset, elapsed time counts from the
    // monotonic clock's own origin.
    static void reset();

    // Time since reset, whole microseconds expressed in milliseconds, single precision.
    static float elapsedMs();

    // Time since reset in nanoseconds; exact for the lifetime of any process.
    static std::int64_t elapsedNs();

    // Milliseconds (whole microseconds) since the previous frameTick; the first call in the
    // process returns 0. The result is also kept for frameDeltaMs().
    static float frameTick();

    // The result of the latest frameTick(), milliseconds; 0 before the first.
    static float frameDeltaMs();

    // Blocks the calling thread until the monotonic clock has advanced by `ms` milliseconds,
    // truncated to whole microseconds. Zero, negative and NaN amounts return at once. The
    // thread sleeps (it never spins) and sleeps again when woken before the deadline.
    static void sleepMs(float ms);
};

} // namespace ilx
