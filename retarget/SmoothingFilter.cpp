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

float smoothJointPosition(std::deque<float>& window, float input) {
    if (!window.empty())
        window.pop_front();
    do
        window.push_back(input);
    while (window.size() < size_t(kSmoothingWindowSize));

    const auto& weights = smoothingWeights();
    double fitted = 0.0;
    // A window longer than 40 cannot arise from this function alone; only its newest 40
    // samples count, as they would after enough calls.
    auto sample = window.end() - kSmoothingWindowSize;
    for (int i = 0; i < kSmoothingWindowSize; ++i, ++sample)
        fitted += weights[i] * double(*sample);
    return static_cast<float>(fitted);
}

} // namespace oru
