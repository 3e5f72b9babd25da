#include "robot/RotationMath.h"

#include "robot/MathExpect.h"
#include "robot/RandomPose.h"

#include <gtest/gtest.h>

#include <vector>

namespace oru {
namespace {

using testing::matNear;
using testing::RandomPose;

constexpr float kPi = 3.1415927f;

glm::vec3 unitAxis(int code) {
    glm::vec3 axis(0.0f);
    axis[code] = 1.0f;
    return axis;
}

struct Order {
    int a1, a2, a3;
};

// Every order that describes a decomposition: no axis repeated back to back. Six are
// Tait-Bryan (three different axes), six proper Euler (first axis = last axis).
std::vector<Order> allOrders() {
    std::vector<Order> orders;
    for (int a1 = 0; a1 < 3; ++a1)
        for (int a2 = 0; a2 < 3; ++a2)
            for (int a3 = 0; a3 < 3; ++a3)
                if (a1 != a2 && a2 != a3) orders.push_back({a1, a2, a3});
    return orders;
}

TEST(EulerDecompose, DocumentedExamples) {
    const glm::vec3 identity = eulerDecompose(glm::quat(1.0f, 0.0f, 0.0f, 0.0f), 2, 0, 1);
    EXPECT_FLOAT_EQ(identity.x, 0.0f);
    EXPECT_FLOAT_EQ(identity.y, 0.0f);
    EXPECT_FLOAT_EQ(identity.z, 0.0f);

    const glm::vec3 quarter = eulerDecompose(axisAngle(unitAxis(2), kPi / 2.0f), 2, 0, 1);
    EXPECT_FLOAT_EQ(quarter.x, kPi / 2.0f);
    EXPECT_NEAR(quarter.y, 0.0f, 1e-7f);
    EXPECT_NEAR(quarter.z, 0.0f, 1e-7f);
}

// The three angles rebuild the matrix: M(q) = R(a1, θ1)·R(a2, θ2)·R(a3, θ3), θ1 in [0, π].
TEST(EulerDecompose, AnglesRecomposeTheRotationForEveryOrder) {
    RandomPose random(11);
    std::vector<glm::quat> rotations;
    for (int n = 0; n < 300; ++n) rotations.push_back(random.rotation());
    // Special poses: identity, quarter and half turns about each axis, a near-lock pose.
    rotations.push_back(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    for (int code = 0; code < 3; ++code) {
        rotations.push_back(axisAngle(unitAxis(code), kPi / 2.0f));
        rotations.push_back(axisAngle(unitAxis(code), -kPi / 2.0f));
        rotations.push_back(axisAngle(unitAxis(code), kPi));
    }
    rotations.push_back(quatMul(axisAngle(unitAxis(1), 0.4f), axisAngle(unitAxis(0), 1e-4f)));

    for (const Order& o : allOrders()) {
        for (const glm::quat& q : rotations) {
            const glm::vec3 t = eulerDecompose(q, o.a1, o.a2, o.a3);
            const glm::mat3 rebuilt = rotationMatrix(axisAngle(unitAxis(o.a1), t.x)) *
                                      rotationMatrix(axisAngle(unitAxis(o.a2), t.y)) *
                                      rotationMatrix(axisAngle(unitAxis(o.a3), t.z));
            EXPECT_TRUE(matNear(rebuilt, rotationMatrix(q), 2e-5f))
                << "order " << o.a1 << o.a2 << o.a3;
            EXPECT_GE(t.x, -1e-6f) << "order " << o.a1 << o.a2 << o.a3;
            EXPECT_LE(t.x, kPi + 1e-6f) << "order " << o.a1 << o.a2 << o.a3;
        }
    }
}

TEST(EulerDecompose, AxisCodesOutsideXYZAreRefused) {
    EXPECT_TRUE(isValidAxisOrder(2, 0, 1));
    EXPECT_TRUE(isValidAxisOrder(1, 0, 1));
    EXPECT_FALSE(isValidAxisOrder(3, 0, 1));
    EXPECT_FALSE(isValidAxisOrder(0, -1, 1));
    EXPECT_FALSE(isValidAxisOrder(0, 1, 64));
#ifdef NDEBUG
    // Debug builds assert; release builds answer zeros instead of reading out of bounds.
    EXPECT_EQ(eulerDecompose(axisAngle(unitAxis(0), 0.5f), 0, 3, 1), glm::vec3(0.0f));
#endif
}

} // namespace
} // namespace oru
