#include "robot/RotationMath.h"

#include "robot/MathExpect.h"
#include "robot/RandomPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oru {
namespace {

using testing::isFinite;
using testing::matNear;
using testing::quatLength;
using testing::RandomPose;
using testing::sameRotation;
using testing::vecNear;

constexpr float kPi = 3.1415927f;
const glm::vec3 kX(1.0f, 0.0f, 0.0f);
const glm::vec3 kY(0.0f, 1.0f, 0.0f);
const glm::vec3 kZ(0.0f, 0.0f, 1.0f);
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

TEST(RotationMath, ProductRotateAndMatrixAgreeOnRandomRotations) {
    RandomPose random(1);
    for (int n = 0; n < 200; ++n) {
        const glm::quat a = random.rotation();
        const glm::quat b = random.rotation();
        const glm::vec3 v = random.vector();
        // a·b turns by b first, then by a.
        EXPECT_TRUE(vecNear(rotateVector(quatMul(a, b), v), rotateVector(a, rotateVector(b, v)),
                            1e-5f));
        EXPECT_TRUE(matNear(rotationMatrix(quatMul(a, b)), rotationMatrix(a) * rotationMatrix(b),
                            1e-5f));
        EXPECT_TRUE(vecNear(rotateVector(a, v), rotationMatrix(a) * v, 1e-5f));
        // m10 and m20 are the y and z of the turned X axis.
        const glm::vec3 turnedX = rotateVector(a, kX);
        EXPECT_NEAR(m10(a), turnedX.y, 1e-6f);
        EXPECT_NEAR(m20(a), turnedX.z, 1e-6f);
        EXPECT_EQ(m10(a), rotationMatrix(a)[0][1]);
        EXPECT_EQ(m20(a), rotationMatrix(a)[0][2]);
    }
}

TEST(RotationMath, ProductFollowsTheHamiltonRule) {
    // i·j = k and j·i = -k.
    const glm::quat i(0.0f, 1.0f, 0.0f, 0.0f), j(0.0f, 0.0f, 1.0f, 0.0f);
    const glm::quat ij = quatMul(i, j), ji = quatMul(j, i);
    EXPECT_EQ(ij, glm::quat(0.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(ji, glm::quat(0.0f, 0.0f, 0.0f, -1.0f));
    // A quarter turn about Z takes X to Y.
    EXPECT_TRUE(vecNear(rotateVector(axisAngle(kZ, kPi / 2.0f), kX), kY, 1e-7f));
}

TEST(RotationMath, InverseUndoesNonUnitQuaternionsAndZeroGivesIdentity) {
    RandomPose random(2);
    for (int n = 0; n < 50; ++n) {
        const glm::quat q = random.rotation() * random.uniform(0.2f, 5.0f);
        EXPECT_TRUE(sameRotation(quatMul(q, quatInverse(q)), kIdentity, 1e-6f));
        EXPECT_TRUE(sameRotation(quatMul(quatInverse(q), q), kIdentity, 1e-6f));
    }
    EXPECT_EQ(quatInverse(glm::quat(0.0f, 0.0f, 0.0f, 0.0f)), kIdentity);
}

TEST(RotationMath, ZeroVectorsStayZeroAndGiveNoNaN) {
    const glm::vec3 zero(0.0f);
    RandomPose random(3);
    EXPECT_EQ(rotateVector(random.rotation(), zero), zero);
    EXPECT_EQ(normalise(zero), zero);
    EXPECT_EQ(reject(glm::vec3(1.0f, 2.0f, 3.0f), zero), glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(between(zero, kX), 0.0f);
    EXPECT_EQ(between(kX, zero), 0.0f);
    EXPECT_EQ(signedAngle(zero, kX, kZ), 0.0f);
    EXPECT_EQ(signedAngle(kX, zero, kZ), 0.0f);
    EXPECT_EQ(fromTo(zero, kX), kIdentity);
    EXPECT_EQ(fromTo(kX, zero), kIdentity);
    EXPECT_EQ(turnTowards(zero, kX, 0.1f, 1.0f), zero);
    EXPECT_EQ(turnTowards(kX, zero, 0.1f, 1.0f), kX);
}

TEST(RotationMath, AnglesOfVectors) {
    EXPECT_NEAR(between(glm::vec3(2.0f, 0.0f, 0.0f), glm::vec3(0.0f, 3.0f, 0.0f)), kPi / 2.0f,
                1e-6f);
    EXPECT_NEAR(between(kX, -kX), kPi, 1e-6f);
    EXPECT_NEAR(signedAngle(kX, kY, kZ), kPi / 2.0f, 1e-6f);
    EXPECT_NEAR(signedAngle(kX, kY, -kZ), -kPi / 2.0f, 1e-6f);
    EXPECT_TRUE(vecNear(reject(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(0.0f, 0.0f, 2.0f)),
                        glm::vec3(1.0f, 2.0f, 0.0f), 1e-7f));

    // For this vector a·a / (|a| |a|) rounds to 1.0000001 in float: without limiting the
    // cosine, acos would give NaN.
    const glm::vec3 a(0.556778431f, 0.601489186f, 0.431941032f);
    const float lengthSq = a.x * a.x + a.y * a.y + a.z * a.z;
    ASSERT_GT(lengthSq / (std::sqrt(lengthSq) * std::sqrt(lengthSq)), 1.0f);
    EXPECT_EQ(signedAngle(a, a, kZ), 0.0f);
    EXPECT_EQ(between(a, a), 0.0f);
}

TEST(RotationMath, AngleAndAxisRecoverTheRotationOnBothBranches) {
    // 0.3 uses the asin branch (|w| > cos 0.5), the others acos; 6.0 has w < 0.
    for (float angle : {0.3f, 1.0f, 2.5f, 4.0f, 6.0f}) {
        const glm::vec3 axis = normalise(glm::vec3(1.0f, -2.0f, 0.5f));
        const glm::quat q = axisAngle(axis, angle);
        EXPECT_NEAR(quatAngle(q), angle, 2e-6f) << angle;
        EXPECT_TRUE(vecNear(quatAxis(q), axis, 1e-5f)) << angle;
    }
    EXPECT_EQ(quatAngle(kIdentity), 0.0f);
    EXPECT_EQ(quatAxis(kIdentity), kZ);
    EXPECT_EQ(quatAxis(glm::quat(-1.0f, 0.0f, 0.0f, 0.0f)), kZ);
}

TEST(RotationMath, AngleOfQAndMinusQAddUpToTwoPi) {
    RandomPose random(4);
    for (int n = 0; n < 200; ++n) {
        const glm::quat q = random.rotation();
        EXPECT_NEAR(quatAngle(q) + quatAngle(-q), 2.0f * kPi, 1e-5f);
    }
    // Near the identity, where the asin branch matters.
    const glm::quat small = axisAngle(kY, 1e-3f);
    EXPECT_NEAR(quatAngle(small) + quatAngle(-small), 2.0f * kPi, 1e-6f);
    EXPECT_NEAR(quatAngle(small), 1e-3f, 1e-9f);
}

TEST(RotationMath, AngleOfSlightlyNonUnitQuaternionIsNotNaN) {
    EXPECT_NEAR(quatAngle(glm::quat(1.0000001f, 0.0f, 0.0f, 0.0f)), 0.0f, 1e-6f);
    EXPECT_NEAR(quatAngle(glm::quat(-1.0000001f, 0.0f, 0.0f, 0.0f)), 2.0f * kPi, 1e-6f);
    EXPECT_FALSE(std::isnan(quatAngle(glm::quat(0.9f, 1.0f, 0.0f, 0.0f))));
}

TEST(RotationMath, FromToTurnsOneDirectionOntoAnother) {
    RandomPose random(5);
    for (int n = 0; n < 200; ++n) {
        const glm::vec3 a = random.unitVector();
        const glm::vec3 b = random.unitVector();
        const glm::quat q = fromTo(a, b);
        // sqrt(2(1 + c)) loses digits as the vectors near opposite directions.
        EXPECT_NEAR(quatLength(q), 1.0f, 1e-5f);
        EXPECT_TRUE(vecNear(rotateVector(q, a), b, 2e-5f));
        // The shortest turn: its axis is at right angles to both.
        EXPECT_NEAR(quatAngle(q), between(a, b), 1e-3f);
    }
    EXPECT_EQ(fromTo(kY, kY), kIdentity);
}

TEST(RotationMath, FromToOppositeDirectionsIsAHalfTurn) {
    // About (0, 0, 1) × (1, 0, 0) = Y.
    EXPECT_EQ(fromTo(kX, -kX), glm::quat(0.0f, 0.0f, 1.0f, 0.0f));
    // a along Z: Z × a vanishes, so the axis is X × a.
    EXPECT_EQ(fromTo(kZ, -kZ), glm::quat(0.0f, 0.0f, -1.0f, 0.0f));
    // a·(-a) of this normalised vector rounds to -0.99999988, just short of the half-turn
    // threshold, and a × (-a) is exactly zero: still a half turn.
    const glm::vec3 a = normalise(glm::vec3(1.0f, 2.0f, -3.0f));
    ASSERT_GE(glm::dot(a, -a), -0.9999999f);
    const glm::quat halfTurn = fromTo(a, -a);
    EXPECT_NEAR(quatLength(halfTurn), 1.0f, 1e-6f);
    EXPECT_TRUE(vecNear(rotateVector(halfTurn, a), -a, 1e-6f));
}

TEST(RotationMath, ReciprocalIsDoubleAndZeroNearZero) {
    EXPECT_EQ(reciprocal(glm::vec3(2.0f, -4.0f, 3.0f)),
              glm::vec3(0.5f, -0.25f, static_cast<float>(1.0 / static_cast<double>(3.0f))));
    EXPECT_EQ(reciprocal(glm::vec3(1e-8f, -1e-9f, 0.0f)), glm::vec3(0.0f));
    EXPECT_EQ(reciprocal(glm::vec3(2e-8f, 1.0f, 1.0f)).x, static_cast<float>(1.0 / 2e-8f));
}

// The turned axes of a look rotation: X along forward, Y at right angles to up, Z toward up.
void expectLookFrameX(const glm::quat& q, const glm::vec3& forward, const glm::vec3& up) {
    EXPECT_NEAR(quatLength(q), 1.0f, 1e-5f);
    EXPECT_TRUE(vecNear(rotateVector(q, glm::vec3(1.0f, 0.0f, 0.0f)), normalise(forward), 2e-5f));
    EXPECT_NEAR(glm::dot(rotateVector(q, glm::vec3(0.0f, 1.0f, 0.0f)), normalise(up)), 0.0f, 2e-5f);
    EXPECT_GE(glm::dot(rotateVector(q, glm::vec3(0.0f, 0.0f, 1.0f)), up), 0.0f);
}

TEST(RotationMath, LookRotationsAreOrthonormalFramesAlongForward) {
    RandomPose random(6);
    for (int n = 0; n < 200; ++n) {
        const glm::vec3 forward = random.vector();
        const glm::vec3 up = random.vector();
        expectLookFrameX(lookRotationX(forward, up), forward, up);

        const glm::quat qy = lookRotationY(forward, up);
        EXPECT_NEAR(quatLength(qy), 1.0f, 1e-5f);
        EXPECT_TRUE(vecNear(rotateVector(qy, kY), normalise(forward), 2e-5f));
        // X = Y × up is at right angles to up; Z = X × Y leans toward up.
        EXPECT_NEAR(glm::dot(rotateVector(qy, kX), normalise(up)), 0.0f, 2e-5f);
        EXPECT_GE(glm::dot(rotateVector(qy, kZ), up), 0.0f);
    }
    // The identity frame: forward X, up Z.
    EXPECT_TRUE(sameRotation(lookRotationX(kX, kZ), kIdentity, 1e-7f));
    EXPECT_TRUE(sameRotation(lookRotationY(kY, kZ), kIdentity, 1e-7f));
}

TEST(RotationMath, LookRotationWithParallelOrZeroHintsStaysARotation) {
    struct Case {
        glm::vec3 forward, up;
    };
    // Parallel up (exactly, and parallel with a dot product that rounds away from 1), up along
    // the forward Z axis, and a zero up.
    const Case cases[] = {
        {kY, kY},
        {glm::vec3(1.0f, 1.0f, 1.0f), glm::vec3(1.0f, 1.0f, 1.0f)},
        {glm::vec3(0.3f, -0.7f, 0.2f), glm::vec3(-0.3f, 0.7f, -0.2f)},
        {kZ, kZ},
        {glm::vec3(0.0f, 0.0f, -2.0f), kZ},
        {glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(0.0f)},
    };
    for (const Case& c : cases) {
        for (const glm::quat q : {lookRotationX(c.forward, c.up), lookRotationY(c.forward, c.up)}) {
            EXPECT_TRUE(isFinite(q));
            EXPECT_NEAR(quatLength(q), 1.0f, 1e-5f);
        }
        EXPECT_TRUE(vecNear(rotateVector(lookRotationX(c.forward, c.up), kX), normalise(c.forward),
                            2e-5f));
        EXPECT_TRUE(vecNear(rotateVector(lookRotationY(c.forward, c.up), kY), normalise(c.forward),
                            2e-5f));
    }
    EXPECT_EQ(lookRotationX(glm::vec3(0.0f), kZ), kIdentity);
    EXPECT_EQ(lookRotationY(glm::vec3(0.0f), kZ), kIdentity);
}

TEST(RotationMath, QuaternionOfMatrixRoundTripsOnEveryBranch) {
    RandomPose random(7);
    std::vector<glm::quat> rotations;
    for (int n = 0; n < 200; ++n) {
        rotations.push_back(random.rotation());
    }
    // Near half turns about each axis make x, y or z the largest component.
    for (const glm::vec3& axis : {kX, kY, kZ}) {
        rotations.push_back(axisAngle(normalise(axis + glm::vec3(0.05f, 0.03f, 0.02f)), 3.0f));
    }
    for (const glm::quat& q : rotations) {
        EXPECT_TRUE(sameRotation(quatFromMatrix(rotationMatrix(q)), q, 2e-6f));
    }
}

TEST(RotationMath, EulerDegreesRecomposeTheRotation) {
    // q = R(Y, yaw)·R(X, pitch)·R(Z, roll); the angles come out as (pitch, yaw, roll).
    const float deg = 0.017453292f;
    const glm::quat q = quatMul(quatMul(axisAngle(kY, 30.0f * deg), axisAngle(kX, 20.0f * deg)),
                                axisAngle(kZ, 10.0f * deg));
    EXPECT_TRUE(vecNear(eulerDegrees(q), glm::vec3(20.0f, 30.0f, 10.0f), 1e-4f));

    RandomPose random(8);
    for (int n = 0; n < 200; ++n) {
        const glm::quat r = random.rotation();
        const glm::vec3 e = eulerDegrees(r) * deg;
        const glm::quat back =
            quatMul(quatMul(axisAngle(kY, e.y), axisAngle(kX, e.x)), axisAngle(kZ, e.z));
        EXPECT_TRUE(sameRotation(back, r, 1e-4f));
    }
    // Straight up, with the pitch argument past 1: limited to 90 degrees, not NaN.
    EXPECT_EQ(eulerDegrees(glm::quat(0.70710678f, 0.70710678f, 0.0f, 0.0f) * 1.01f).x, 90.0f);
    EXPECT_EQ(eulerDegrees(kIdentity), glm::vec3(0.0f));
}

TEST(RotationMath, MoveTowardsStepsByAtMostTheStep) {
    const glm::vec3 from(0.0f), to(3.0f, 4.0f, 0.0f);
    EXPECT_TRUE(vecNear(moveTowards(from, to, 0.5f, 2.0f), glm::vec3(0.6f, 0.8f, 0.0f), 1e-6f));
    EXPECT_EQ(moveTowards(from, to, 1.0f, 5.0f), to);
    EXPECT_EQ(moveTowards(from, to, 0.0f, 5.0f), from);
    EXPECT_EQ(moveTowards(from, to, 1.0f, -5.0f), from);
    EXPECT_EQ(moveTowards(to, to, 0.0f, 0.0f), to);
}

TEST(RotationMath, TurnTowardsTurnsByAtMostTheStep) {
    const glm::vec3 turned = turnTowards(kX, kY, 0.1f, 1.0f);
    EXPECT_NEAR(between(kX, turned), 0.1f, 1e-5f);
    EXPECT_NEAR(between(turned, kY), kPi / 2.0f - 0.1f, 1e-5f);
    EXPECT_NEAR(turned.z, 0.0f, 1e-7f);
    EXPECT_EQ(turnTowards(kX, kY, 2.0f, 1.0f), kY);
    // A negative step turns nothing rather than the wrong way.
    EXPECT_TRUE(vecNear(turnTowards(kX, kY, -0.1f, 1.0f), kX, 1e-7f));
    // Opposite directions: a half turn taken in steps.
    EXPECT_NEAR(between(kX, turnTowards(kX, -kX, 0.5f, 1.0f)), 0.5f, 1e-5f);
}

TEST(RotationMath, ComposeAndRelativeRoundTrip) {
    RandomPose random(9);
    for (int n = 0; n < 100; ++n) {
        TransformRecord parent{random.vector(), random.rotation(),
                               glm::vec3(random.uniform(0.5f, 2.0f), random.uniform(0.5f, 2.0f),
                                         random.uniform(0.5f, 2.0f))};
        TransformRecord child{random.vector(), random.rotation(),
                              glm::vec3(random.uniform(0.5f, 2.0f), random.uniform(0.5f, 2.0f),
                                        random.uniform(0.5f, 2.0f))};
        const TransformRecord world = compose(parent, child);
        const TransformRecord back = relative(world, parent);
        EXPECT_TRUE(vecNear(back.position, child.position, 2e-5f));
        EXPECT_TRUE(sameRotation(back.rotation, child.rotation, 2e-6f));
        EXPECT_TRUE(vecNear(back.scale, child.scale, 1e-6f));

        const TransformRecord again = compose(parent, relative(child, parent));
        EXPECT_TRUE(vecNear(again.position, child.position, 2e-5f));
        EXPECT_TRUE(sameRotation(again.rotation, child.rotation, 2e-6f));
    }
}

TEST(RotationMath, ComposeOfUniformScaleMovesPointsThroughBothFrames) {
    TransformRecord parent{glm::vec3(1.0f, 0.0f, 0.0f), axisAngle(kZ, kPi / 2.0f), glm::vec3(2.0f)};
    TransformRecord child{glm::vec3(1.0f, 0.0f, 0.0f), axisAngle(kX, kPi / 2.0f), glm::vec3(1.0f)};
    const TransformRecord world = compose(parent, child);
    EXPECT_TRUE(vecNear(world.position, glm::vec3(1.0f, 2.0f, 0.0f), 1e-6f));
    EXPECT_EQ(world.scale, glm::vec3(2.0f));
    // The child's Y turns to Z (child), then stays Z (parent).
    EXPECT_TRUE(vecNear(rotateVector(world.rotation, kY), kZ, 1e-6f));
}

TEST(RotationMath, EqualityToleranceAndSign) {
    const glm::vec3 v(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(vectorsEqual(v, v));
    EXPECT_FALSE(vectorsEqual(v, v + glm::vec3(0.0f, 0.0f, 1e-6f)));
    EXPECT_TRUE(vectorsEqual(glm::vec3(0.0f), glm::vec3(0.0f, 1e-9f, -1e-8f)));
    EXPECT_FALSE(vectorsEqual(glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, 2e-8f)));

    const glm::quat q = axisAngle(normalise(glm::vec3(1.0f, 1.0f, 0.0f)), 0.7f);
    EXPECT_TRUE(rotationsEqual(q, q));
    EXPECT_TRUE(rotationsEqual(q, -q));
    EXPECT_FALSE(rotationsEqual(q, glm::quat(q.w, q.x, q.y, q.z + 1e-6f)));
    // Negation is all-or-nothing: flipping only w is another rotation.
    EXPECT_FALSE(rotationsEqual(q, glm::quat(-q.w, q.x, q.y, q.z)));
}

} // namespace
} // namespace oru
