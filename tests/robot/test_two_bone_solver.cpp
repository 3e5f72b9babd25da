#include "robot/RotationMath.h"

#include "robot/MathExpect.h"
#include "robot/RandomPose.h"

#include <gtest/gtest.h>

#include <cmath>

namespace oru {
namespace {

using testing::isFinite;
using testing::RandomPose;
using testing::sameRotation;
using testing::vecNear;

struct Chain {
    TransformRecord root, middle, end;
};

Chain straightChain(float upper, float lower) {
    Chain c;
    c.root.rotation = axisAngle(normalise(glm::vec3(0.2f, 1.0f, 0.3f)), 0.4f);
    c.middle.position = glm::vec3(upper, 0.0f, 0.0f);
    c.middle.rotation = axisAngle(normalise(glm::vec3(1.0f, 0.0f, 0.5f)), -0.8f);
    c.end.position = glm::vec3(upper + lower, 0.0f, 0.0f);
    c.end.rotation = axisAngle(glm::vec3(0.0f, 0.0f, 1.0f), 1.1f);
    return c;
}

// Each solved rotation turns the old bone direction onto the new one, on top of the old
// rotation; the root keeps its position and the end its rotation.
void expectBonesFollowed(const Chain& before, const Chain& after) {
    const glm::vec3 oldUpper = normalise(before.middle.position - before.root.position);
    const glm::vec3 newUpper = normalise(after.middle.position - after.root.position);
    const glm::quat rootTurn = quatMul(after.root.rotation, quatInverse(before.root.rotation));
    EXPECT_TRUE(vecNear(rotateVector(rootTurn, oldUpper), newUpper, 1e-4f));

    const glm::vec3 oldLower = normalise(before.end.position - before.middle.position);
    const glm::vec3 newLower = normalise(after.end.position - after.middle.position);
    const glm::quat middleTurn =
        quatMul(after.middle.rotation, quatInverse(before.middle.rotation));
    EXPECT_TRUE(vecNear(rotateVector(middleTurn, oldLower), newLower, 1e-4f));

    EXPECT_EQ(after.root.position, before.root.position);
    EXPECT_EQ(after.end.rotation, before.end.rotation);
}

TEST(TwoBoneSolver, ReachableTargetIsReachedWithBoneLengthsKept) {
    RandomPose random(21);
    for (int n = 0; n < 200; ++n) {
        Chain c;
        c.root = {random.vector(), random.rotation(), glm::vec3(1.0f)};
        const float upper = random.uniform(0.3f, 1.0f);
        const float lower = random.uniform(0.3f, 1.0f);
        c.middle = {c.root.position + random.unitVector() * upper, random.rotation(),
                    glm::vec3(1.0f)};
        c.end = {c.middle.position + random.unitVector() * lower, random.rotation(),
                 glm::vec3(1.0f)};
        const float reach = random.uniform(std::abs(upper - lower) + 0.05f, upper + lower - 0.05f);
        const glm::vec3 target = c.root.position + random.unitVector() * reach;
        const glm::vec3 hint = c.root.position + random.vector();

        Chain solved = c;
        solveTwoBone(solved.root, solved.middle, solved.end, hint, target, false, 0.0f, 1.0f);

        EXPECT_TRUE(vecNear(solved.end.position, target, 1e-6f));
        EXPECT_NEAR(glm::length(solved.middle.position - c.root.position), upper, 1e-4f);
        EXPECT_NEAR(glm::length(solved.end.position - solved.middle.position), lower, 1e-4f);
        // The middle bends toward the hint's side of the root-target line.
        const glm::vec3 d = normalise(target - c.root.position);
        const glm::vec3 hintSide = reject(hint - c.root.position, d);
        EXPECT_GE(glm::dot(solved.middle.position - c.root.position, hintSide), 0.0f);
        expectBonesFollowed(c, solved);
    }
}

TEST(TwoBoneSolver, TargetBeyondReachStraightensTheChainTowardIt) {
    const Chain c = straightChain(1.0f, 0.5f);
    const glm::vec3 target(0.0f, 3.0f, 4.0f); // distance 5
    Chain solved = c;
    solveTwoBone(solved.root, solved.middle, solved.end, glm::vec3(0.0f, 0.0f, -1.0f), target,
                 false, 0.98f, 1.2f);
    const glm::vec3 d(0.0f, 0.6f, 0.8f);
    EXPECT_TRUE(vecNear(solved.middle.position, d * 1.0f, 1e-6f));
    EXPECT_TRUE(vecNear(solved.end.position, d * 1.5f, 1e-6f));
    expectBonesFollowed(c, solved);
}

TEST(TwoBoneSolver, StretchLengthensBonesUpToTheLargestStretch) {
    // Bones of 1 + 1; stretch from 0.9 to 1.2 of the length. At 2.2 the stretch is
    // (1.1 - 0.9) / 0.3 of 0.2, so the chain is long enough to reach.
    const Chain c = straightChain(1.0f, 1.0f);
    const glm::vec3 target(0.0f, 2.2f, 0.0f);
    const glm::vec3 hint(1.0f, 1.0f, 0.0f);
    Chain solved = c;
    solveTwoBone(solved.root, solved.middle, solved.end, hint, target, true, 0.9f, 1.2f);
    const float stretched = 1.0f + (1.1f - 0.9f) / 0.3f * 0.2f;
    EXPECT_TRUE(vecNear(solved.end.position, target, 1e-6f));
    EXPECT_NEAR(glm::length(solved.middle.position), stretched, 1e-5f);
    EXPECT_NEAR(glm::length(solved.end.position - solved.middle.position), stretched, 1e-5f);

    // Far beyond: the stretch is capped at 1.2.
    solved = c;
    solveTwoBone(solved.root, solved.middle, solved.end, hint, glm::vec3(0.0f, 10.0f, 0.0f), true,
                 0.9f, 1.2f);
    EXPECT_TRUE(vecNear(solved.end.position, glm::vec3(0.0f, 2.4f, 0.0f), 1e-5f));

    // A largest stretch of 1 never lengthens anything.
    solved = c;
    solveTwoBone(solved.root, solved.middle, solved.end, hint, target, true, 0.98f, 1.0f);
    EXPECT_TRUE(vecNear(solved.end.position, glm::vec3(0.0f, 2.0f, 0.0f), 1e-6f));
}

TEST(TwoBoneSolver, TargetTooCloseFoldsTheChainWithoutNaN) {
    // |upper - lower| = 1.5: a target nearer than that puts the cosine outside [-1, 1].
    for (const glm::vec3& target : {glm::vec3(0.5f, 0.0f, 0.0f), glm::vec3(0.0f, 0.2f, 0.1f),
                                    glm::vec3(0.0f), glm::vec3(1e-5f, 0.0f, 0.0f)}) {
        Chain solved = straightChain(2.0f, 0.5f);
        solveTwoBone(solved.root, solved.middle, solved.end, glm::vec3(0.0f, 1.0f, 0.0f), target,
                     false, 0.98f, 1.0f);
        EXPECT_TRUE(isFinite(solved.root.rotation));
        EXPECT_TRUE(isFinite(solved.middle.rotation));
        EXPECT_TRUE(isFinite(solved.middle.position));
        EXPECT_TRUE(vecNear(solved.end.position, target, 1e-6f));
        // Folded: the upper bone lies on the root-target line, at its full length.
        EXPECT_NEAR(glm::length(solved.middle.position), 2.0f, 1e-5f);
    }
}

TEST(TwoBoneSolver, DegenerateHintsAndChainsStayFinite) {
    const glm::vec3 target(0.0f, 1.0f, 1.0f);
    // Hint on the root: the bend falls back to +Y.
    Chain onRoot = straightChain(1.0f, 1.0f);
    solveTwoBone(onRoot.root, onRoot.middle, onRoot.end, glm::vec3(0.0f), target, false, 0.0f,
                 1.0f);
    EXPECT_TRUE(vecNear(onRoot.end.position, target, 1e-6f));
    EXPECT_TRUE(isFinite(onRoot.middle.position));
    EXPECT_TRUE(isFinite(onRoot.root.rotation));
    EXPECT_TRUE(isFinite(onRoot.middle.rotation));

    // Hint on the root-target line: a side direction at right angles to the line is made up.
    Chain onLine = straightChain(1.0f, 1.0f);
    solveTwoBone(onLine.root, onLine.middle, onLine.end, glm::vec3(0.0f, 2.0f, 2.0f), target,
                 false, 0.0f, 1.0f);
    EXPECT_TRUE(vecNear(onLine.end.position, target, 1e-6f));
    EXPECT_NEAR(glm::length(onLine.middle.position), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(onLine.end.position - onLine.middle.position), 1.0f, 1e-5f);

    Chain alongZ = straightChain(1.0f, 1.0f);
    solveTwoBone(alongZ.root, alongZ.middle, alongZ.end, glm::vec3(0.0f, 0.0f, 3.0f),
                 glm::vec3(0.0f, 0.0f, 1.5f), false, 0.0f, 1.0f);
    EXPECT_NEAR(glm::length(alongZ.middle.position), 1.0f, 1e-5f);
    // Along Z the made-up side is X × Z = -Y; the law of cosines puts the middle 0.75 along.
    EXPECT_TRUE(vecNear(alongZ.middle.position, glm::vec3(0.0f, -std::sqrt(1.0f - 0.5625f), 0.75f),
                        1e-5f));

    // All three joints in one point: no bone directions at all.
    Chain collapsed;
    solveTwoBone(collapsed.root, collapsed.middle, collapsed.end, glm::vec3(0.0f, 1.0f, 0.0f),
                 glm::vec3(1.0f, 0.0f, 0.0f), false, 0.0f, 1.0f);
    EXPECT_EQ(collapsed.root.rotation, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(isFinite(collapsed.middle.position));
    EXPECT_TRUE(isFinite(collapsed.end.position));
}

} // namespace
} // namespace oru
