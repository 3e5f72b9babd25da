/*
 * Tests quatFromEulerDeg and eulerDegFromQuat. Construction is checked against glm axis-angle
 * products, and decomposition against fixed cases and 2000 seeded random quaternions that must
 * convert back to the same rotation. Rotations compare by the absolute dot product, so q and -q
 * count as equal. Angles are (pitch about X, yaw about Y, roll about Z), composed as yaw * pitch *
 * roll.
 */
#include "engine/src/scene/EulerAngles.h"

#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <random>

namespace ilx {
namespace {

// This is pi / 180 as a float.
constexpr float radPerDeg = 0.017453292519943295f;

// Same rotation: q and -q are equal rotations.
void expectSameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 2e-6f) {
    // For unit quaternions, |dot| is the cosine of half the angle between the rotations, so it
    // reaches 1 only for the same rotation.
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, tolerance) << "a = (" << a.x << ", " << a.y << ", " << a.z << ", "
                                                           << a.w << ") b = (" << b.x << ", " << b.y << ", " << b.z
                                                           << ", " << b.w << ")";
}

void expectVec(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST(EulerAngles, SingleAxesTurnAboutXYAndZ) {
    // Checked against glm's axis-angle rotations, not against our own formula.
    expectSameRotation(quatFromEulerDeg({30.0f, 0.0f, 0.0f}), glm::angleAxis(30.0f * radPerDeg, glm::vec3(1, 0, 0)));
    expectSameRotation(quatFromEulerDeg({0.0f, 30.0f, 0.0f}), glm::angleAxis(30.0f * radPerDeg, glm::vec3(0, 1, 0)));
    expectSameRotation(quatFromEulerDeg({0.0f, 0.0f, 30.0f}), glm::angleAxis(30.0f * radPerDeg, glm::vec3(0, 0, 1)));
    // Yaw 90 turns forward (+Z) to +X; pitch 90 turns it to -Y.
    expectVec(quatFromEulerDeg({0.0f, 90.0f, 0.0f}) * glm::vec3(0, 0, 1), {1, 0, 0});
    expectVec(quatFromEulerDeg({90.0f, 0.0f, 0.0f}) * glm::vec3(0, 0, 1), {0, -1, 0});
}

TEST(EulerAngles, RollIsAppliedFirstThenPitchThenYaw) {
    const glm::vec3 e(20.0f, -35.0f, 50.0f);
    // In the product Y * X * Z, the rightmost factor acts on a vector first, so roll turns it
    // before pitch and yaw.
    const glm::quat expected = glm::angleAxis(e.y * radPerDeg, glm::vec3(0, 1, 0)) *
                               glm::angleAxis(e.x * radPerDeg, glm::vec3(1, 0, 0)) *
                               glm::angleAxis(e.z * radPerDeg, glm::vec3(0, 0, 1));
    expectSameRotation(quatFromEulerDeg(e), expected);
    expectVec(eulerDegFromQuat(expected), e, 2e-4f);
}

struct RoundTrip {
    glm::vec3 eulerDeg;
    glm::vec3 expectedDeg; // what the decomposition gives back
};

// Angles in the principal range come back unchanged; at pitch ±90 roll folds into yaw.
TEST(EulerAngles, RoundTripsIncludingPitchOfNinety) {
    // At pitch +90 the result is yaw minus roll with roll zero: (30, 45) gives -15, and (-100,
    // 170) gives -270, wrapped to 90. At -90 it is yaw plus roll: (-100, 170) gives 70.
    const RoundTrip cases[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{10, 20, 30}, {10, 20, 30}},
        {{-45, 170, -120}, {-45, 170, -120}},
        {{89, -60, 15}, {89, -60, 15}},
        {{-89.5f, 100, 80}, {-89.5f, 100, 80}},
        {{90, 0, 0}, {90, 0, 0}},
        {{90, 30, 0}, {90, 30, 0}},
        {{90, 0, 45}, {90, -45, 0}},
        {{90, 30, 45}, {90, -15, 0}},
        {{90, -100, 170}, {90, 90, 0}},
        {{-90, 0, 0}, {-90, 0, 0}},
        {{-90, 0, 45}, {-90, 45, 0}},
        {{-90, 30, 45}, {-90, 75, 0}},
        {{-90, -100, 170}, {-90, 70, 0}},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(testing::Message() << "euler (" << c.eulerDeg.x << ", " << c.eulerDeg.y << ", " << c.eulerDeg.z << ")");
        const glm::quat q = quatFromEulerDeg(c.eulerDeg);
        const glm::vec3 back = eulerDegFromQuat(q);
        expectVec(back, c.expectedDeg, 2e-3f);
        // Even where the angles differ from the input, they must rebuild the same rotation.
        expectSameRotation(quatFromEulerDeg(back), q);
    }
}

TEST(EulerAngles, RandomRotationsComeBack) {
    // The fixed seed makes the 2000 cases the same on every run.
    std::mt19937 rng(8);
    std::normal_distribution<float> gauss;
    for (int i = 0; i < 2000; ++i) {
        // A normalized vector of four independent Gaussian values is a uniformly distributed
        // random rotation.
        const glm::quat q = glm::normalize(glm::quat(gauss(rng), gauss(rng), gauss(rng), gauss(rng)));
        const glm::vec3 e = eulerDegFromQuat(q);
        // Decomposition always puts pitch in [-90, 90].
        EXPECT_LE(std::abs(e.x), 90.0f);
        // Near the poles the pitch is rounded to ±90, which costs up to ~0.26 degrees.
        const float tolerance = std::abs(e.x) == 90.0f ? 1e-5f : 2e-6f;
        expectSameRotation(quatFromEulerDeg(e), q, tolerance);
    }
}

} // namespace
} // namespace ilx
