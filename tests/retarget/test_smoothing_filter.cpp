#include "retarget/SmoothingFilter.h"

#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/SVD>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

namespace oru {
namespace {

// The fit done the long way, every time: thin SVD least squares of the 40 samples against the
// degree-7 design matrix, the polynomial evaluated at every abscissa, the 21st value kept.
float freshLeastSquaresFit(const std::vector<float>& window) {
    Eigen::MatrixXd design(40, 8);
    Eigen::VectorXd samples(40);
    for (int i = 0; i < 40; ++i) {
        samples(i) = window[i];
        for (int j = 0; j < 8; ++j)
            design(i, j) = std::pow(double(i + 1), double(7 - j));
    }
    const Eigen::JacobiSVD<Eigen::MatrixXd> svd(design, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd coefficients = svd.solve(samples);
    const Eigen::VectorXd fitted = design * coefficients;
    return float(fitted(20));
}

TEST(SmoothingFilter, MatchesAFreshLeastSquaresSolveOnRandomWindows) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> angle(-3.1241393f, 3.1241393f);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (int round = 0; round < 200; ++round) {
        std::vector<float> window;
        float largest = 0.0f;
        const bool smooth = round % 2 == 0; // smooth motion with noise, or pure noise
        float value = angle(random);
        for (int i = 0; i < 40; ++i) {
            value = smooth ? value + noise(random) : angle(random);
            window.push_back(value);
            largest = std::max(largest, std::fabs(value));
        }
        const float expected = freshLeastSquaresFit(window);
        // The first call fills the window with its sample; the 39 after it push the rest, so
        // the last call sees exactly `window`.
        SmoothingWindow filterWindow;
        float actual = 0.0f;
        for (const float sample : window)
            actual = smoothJointPosition(filterWindow, sample);
        ASSERT_TRUE(std::equal(window.begin(), window.end(), filterWindow.samples().begin()));
        EXPECT_NEAR(actual, expected, 4.0f * FLT_EPSILON * largest) << "round " << round;
    }
}

TEST(SmoothingFilter, FirstCallFillsTheWindowAndAConstantStaysConstant) {
    SmoothingWindow window;
    EXPECT_TRUE(window.empty());
    EXPECT_NEAR(smoothJointPosition(window, 0.75f), 0.75f, 1e-6f);
    ASSERT_FALSE(window.empty());
    EXPECT_TRUE(std::all_of(window.samples().begin(), window.samples().end(), [](float v) { return v == 0.75f; }));
    for (int i = 0; i < 60; ++i)
        EXPECT_NEAR(smoothJointPosition(window, 0.75f), 0.75f, 1e-6f);
}

// A polynomial of degree 7 or less is fitted exactly, so the output is the input of 19 calls
// before the newest: the filter's lag.
TEST(SmoothingFilter, ReproducesLowDegreePolynomialsWithTheLagOfTheReadPlace) {
    auto trajectory = [](int step) {
        const double t = step * 0.01;
        return float(0.3 - 0.8 * t + 0.5 * t * t - 0.2 * t * t * t + 0.01 * std::pow(t, 7));
    };
    SmoothingWindow window;
    for (int step = 0; step < 40; ++step)
        smoothJointPosition(window, trajectory(step));
    for (int step = 40; step < 140; ++step) {
        const float output = smoothJointPosition(window, trajectory(step));
        ASSERT_EQ(window.samples().back(), trajectory(step));
        ASSERT_EQ(window.samples().front(), trajectory(step - 39));
        EXPECT_NEAR(output, trajectory(step - 19), 2e-6f) << "step " << step;
    }
}

} // namespace
} // namespace oru
