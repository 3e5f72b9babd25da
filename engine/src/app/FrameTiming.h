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
    //
    // The clamp keeps a stall from giving the simulation one long step; what the user is shown
    // (measuredFrameS, framesPerSecond) is the unclamped monotonic time, else a renderer taking
    // 250 ms a frame would read "22.222 ms/frame" and "0 FPS" for ten seconds.
    float beginFrame(std::int64_t engineNowNs, std::int64_t monotonicNowNs);

    // The engine time (nanoseconds) at which the next call can do something: the earlier of
    // the next rendered frame and the next fixed step. `engineNowNs` itself when something is
    // already due (always with vsync, before the first frame and before the first fixed-step
    // call). A host waits for it instead of calling in a loop.
    std::int64_t nextDueNs(std::int64_t engineNowNs) const;

    // Frames begun in the last whole second of monotonic time (0 during the first second).
    int framesPerSecond() const { return framesPerSecond_; }
    // The unclamped monotonic time between the last two frames, seconds (0 before the second).
    float measuredFrameS() const { return measuredFrameS_; }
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
    bool frameBegun_ = false;
    float measuredFrameS_ = 0.0f;
    int frameCounter_ = 0;
    std::int64_t fpsWindowStartNs_ = 0;
};

} // namespace ilx
