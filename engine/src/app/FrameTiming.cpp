/*
 * Paces a main loop on integer nanoseconds. The constructor converts the seconds from the config
 * once. takeFixedStep and frameDue gate physics and rendering against engine time, and nextDueNs
 * tells the host when either is next due. beginFrame records the rendered frame on engine time and
 * turns monotonic time into a clamped dt and an FPS count.
 */
#include "engine/src/app/FrameTiming.h"

#include <algorithm>
#include <cmath>

namespace ilx {
namespace {

constexpr float kMinDtS = 0.001f;
constexpr float kMaxDtWithoutIntervalS = 0.1f;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t toNanoseconds(float seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0f) return 0;
    // Rounded in double, so 1/60 s gives 16666667 ns. A zero result means no frame limit in
    // frameDue and a step on every call in takeFixedStep.
    return static_cast<std::int64_t>(std::llround(static_cast<double>(seconds) * 1e9));
}

} // namespace

FrameTiming::FrameTiming(float frameIntervalS, float fixedStepS, bool vsync)
    : frameIntervalS_(std::isfinite(frameIntervalS) && frameIntervalS > 0.0f ? frameIntervalS : 0.0f),
      frameIntervalNs_(toNanoseconds(frameIntervalS)),
      fixedStepNs_(toNanoseconds(fixedStepS)),
      vsync_(vsync) {}

bool FrameTiming::takeFixedStep(std::int64_t nowNs) {
    if (!fixedClockStarted_) {
        fixedClockStarted_ = true;
        lastFixedStepNs_ = nowNs;
    }
    const std::int64_t elapsedNs = nowNs - lastFixedStepNs_;
    // The carry is the overshoot of earlier steps. A 10 ms step taken at 12 ms carries 2 ms, so
    // the next step is due 8 ms later. After a 100 ms stall the carry is capped at 10 ms, which
    // makes only the next call due at once.
    if (elapsedNs < fixedStepNs_ - carryNs_) return false;
    carryNs_ = std::min(carryNs_ + elapsedNs - fixedStepNs_, fixedStepNs_);
    lastFixedStepNs_ = nowNs;
    return true;
}

bool FrameTiming::frameDue(std::int64_t nowNs) const {
    return vsync_ || !rendered_ || nowNs - lastRenderedNs_ >= frameIntervalNs_;
}

std::int64_t FrameTiming::nextDueNs(std::int64_t nowNs) const {
    if (vsync_ || !rendered_ || !fixedClockStarted_) return nowNs;
    const std::int64_t frameDueNs = lastRenderedNs_ + frameIntervalNs_;
    const std::int64_t fixedDueNs = lastFixedStepNs_ + fixedStepNs_ - carryNs_;
    return std::max(nowNs, std::min(frameDueNs, fixedDueNs));
}

float FrameTiming::beginFrame(std::int64_t engineNowNs, std::int64_t monotonicNowNs) {
    rendered_ = true;
    lastRenderedNs_ = engineNowNs;
    const std::int64_t gapNs = monotonicNowNs - lastFrameMonotonicNs_;
    const float rawDtS = static_cast<float>(static_cast<double>(gapNs) * 1e-9);
    lastFrameMonotonicNs_ = monotonicNowNs;
    // With a 1/60 s interval the cap is about 33 ms. With no interval it is 0.1 s, since 2 × 0
    // would fall below the 1 ms floor.
    const float maxDtS = frameIntervalS_ > 0.0f ? std::max(2.0f * frameIntervalS_, kMinDtS) : kMaxDtWithoutIntervalS;
    const float dtS = std::clamp(rawDtS, kMinDtS, maxDtS);
    // The first frame has no previous monotonic time (its gap counts from 0). So it only opens the
    // FPS window and leaves measuredFrameS at 0.
    if (!frameBegun_) {
        frameBegun_ = true;
        fpsWindowStartNs_ = monotonicNowNs;
    } else {
        measuredFrameS_ = std::max(rawDtS, 0.0f);
    }
    // Once a full second of monotonic time has passed, the frames counted in it become the
    // reported rate and a new window starts at this frame.
    if (monotonicNowNs - fpsWindowStartNs_ >= kNsPerSecond) {
        framesPerSecond_ = frameCounter_;
        frameCounter_ = 0;
        fpsWindowStartNs_ = monotonicNowNs;
    }
    ++frameCounter_;
    return dtS;
}

} // namespace ilx
