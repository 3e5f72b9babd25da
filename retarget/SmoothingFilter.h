#pragma once

#include <array>
#include <cstddef>
#include <span>

namespace oru {

// Polynomial smoothing of a joint position: a degree-7 least-squares fit over the last 40
// samples, read at the 21st place (so the output lags the input by about 20 steps).
inline constexpr int kSmoothingWindowSize = 40;
inline constexpr int kSmoothingDegree = 7;
inline constexpr int kSmoothingReadPlace = 21; // 1-based place in the window, oldest first

// The fit's value at the read place is linear in the samples: the dot product of these
// weights with the window (oldest first). The design matrix A[i][j] = (i + 1)^(7 - j) never
// changes, so the weights are the read place's row of A times A's pseudo-inverse, from one
// thin SVD of A (double precision), computed once per process.
const std::array<double, kSmoothingWindowSize>& smoothingWeights();

// The last 40 positions of one joint, a fixed ring. Every sample is kept twice, at its place and
// 40 further on, so the window oldest-first is always one contiguous run of the buffer.
class SmoothingWindow {
public:
    bool empty() const { return !filled_; }
    // Oldest first; empty before the first sample.
    std::span<const float, kSmoothingWindowSize> samples() const {
        return std::span<const float, kSmoothingWindowSize>(twice_.data() + oldest_, kSmoothingWindowSize);
    }
    // Drops the oldest sample and appends `input`; the first call fills the window with it.
    void push(float input);

private:
    std::array<float, 2 * kSmoothingWindowSize> twice_{};
    std::size_t oldest_ = 0; // place of the oldest sample, 0..39
    bool filled_ = false;
};

// Slides `window` by one sample (the first call fills it with 40 copies of `input`) and
// returns the fitted value at the read place, in single precision.
float smoothJointPosition(SmoothingWindow& window, float input);

} // namespace oru
