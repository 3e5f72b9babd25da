#pragma once

#include <cstdint>

namespace ilx {

// The main loop's pacing on integer nanoseconds: the frame limiter, the fixed step for physics
// and the frame's dt and FPS.
class FrameTiming {
public:
    // Seconds, as the application config gives them; negative or non-finite values count as 0.
    FrameTiming(float frameIntervalS, float fixedStepS, bool vsync);

    // At most one fixed step per call. The first call only starts the clock. A step is due
    // when the time since the last one reaches the step less the carried-over remainder; the
    // remainder is capped at one step, so a stall gives one step, not a burst.
    bool takeFixedStep(std::int64_t engineNowNs);

    // False while vsync is off and less than the frame interval passed since the last
    // rendered frame.
    bool frameDue(std::int64_t engineNowNs) const;

    // Starts a rendered frame and returns its dt in seconds: the monotonic time since the
    // previous frame, clamped to [0.001, 2 × frame interval], or to [0.001, 0.1] when the
    // interval is 0 (otherwise the bounds would cross). Also counts frames per second.
    float beginFrame(std::int64_t engineNowNs, std::int64_t monotonicNowNs);

    // The engine time (nanoseconds) at which the next call can do something: the earlier of
    // the next rendered frame and the next fixed step. `engineNowNs` itself when something is
    // already due (always with vsync, before the first frame and before the first fixed-step
    // call). A host waits for it instead of calling in a loop.
    std::int64_t nextDueNs(std::int64_t engineNowNs) const;

    int framesPerSecond() const { return framesPerSecond_; }
    float frameIntervalS() const { return frameIntervalS_; }
    float fixedStepS() const { return static_cast<float>(fixedStepNs_) * 1e-9f; }

private:
    float frameIntervalS_;
    std::int64_t frameIntervalNs_;
    std::int64_t fixedStepNs_;
    bool vsync_;
    std::int64_t lastFixedStepNs_ = 0;
    std::int64_t carryNs_ = 0;
    bool fixedClockStarted_ = false;
    std::int64_t lastRenderedNs_ = 0;
    bool rendered_ = false;
    std::int64_t lastFrameMonotonicNs_ = 0;
    int framesPerSecond_ = 0;
    int frameCounter_ = 0;
    float secondAccumulatorS_ = 0.0f;
};

} // namespace ilx
