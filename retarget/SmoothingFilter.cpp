#include "retarget/SmoothingFilter.h"

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <cmath>

namespace oru {
namespace {

std::array<double, kSmoothingWindowSize> computeSmoothingWeights() {
    constexpr int columns = kSmoothingDegree + 1;
    Eigen::MatrixXd design(kSmoothingWindowSize, columns);
    for (int i = 0; i < kSmoothingWindowSize; ++i)
        for (int j = 0; j < columns; ++j)
            design(i, j) = std::pow(double(i + 1), double(kSmoothingDegree - j));

    // Solving against the identity gives the pseudo-inverse with the same singular value
    // cut-off as a solve against one window of samples.
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(design, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::MatrixXd pseudoInverse =
        svd.solve(Eigen::MatrixXd::Identity(kSmoothingWindowSize, kSmoothingWindowSize));
    const Eigen::RowVectorXd readRow = design.row(kSmoothingReadPlace - 1);
    const Eigen::RowVectorXd weights = readRow * pseudoInverse;

    std::array<double, kSmoothingWindowSize> result{};
    for (int i = 0; i < kSmoothingWindowSize; ++i)
        result[i] = weights(i);
    return result;
}

} // namespace

const std::array<double, kSmoothingWindowSize>& smoothingWeights() {
    static const std::array<double, kSmoothingWindowSize> weights = computeSmoothingWeights();
    return weights;
}

void SmoothingWindow::push(float input) {
    if (!filled_) {
        twice_.fill(input);
        oldest_ = 0;
        filled_ = true;
        return;
    }
    twice_[oldest_] = input;
    twice_[oldest_ + kSmoothingWindowSize] = input;
    oldest_ = oldest_ + 1 == kSmoothingWindowSize ? 0 : oldest_ + 1;
}

float smoothJointPosition(SmoothingWindow& window, float input) {
    window.push(input);
    const auto& weights = smoothingWeights();
    const std::span<const float, kSmoothingWindowSize> samples = window.samples();
    // One sum in window order (the order fixes the rounding, so it stays); unrolled, the
    // loads and products run ahead of the chain of additions, and the mapping stage's next
    // joint overlaps this one's chain.
    double fitted = 0.0;
#pragma GCC unroll 40
    for (int i = 0; i < kSmoothingWindowSize; ++i)
        fitted += weights[i] * double(samples[i]);
    return static_cast<float>(fitted);
}

} // namespace oru
