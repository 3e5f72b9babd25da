/*
 * Tests the joint hierarchy node: parenting, the world and local pose setters and getters,
 * translation in three spaces, Euler readout and teardown. Descendants' world values must be
 * brought up to date on the next read after an ancestor changes, which the tests call the lazy
 * update. The tests check this against poses composed by hand from local values with compose.
 * Reparenting must keep the world pose, keep children in attach order and refuse loops. Destroying
 * a node must detach it and leave its children as roots at their current world pose.
 */
#include "robot/JointNode.h"

#include "robot/MathExpect.h"
#include "robot/RandomPose.h"
#include "robot/RotationMath.h"

#include <gtest/gtest.h>

#include <memory>

namespace oru {
namespace {

using testing::RandomPose;
using testing::sameRotation;
using testing::vecNear;

constexpr float kPi = 3.1415927f;
const glm::vec3 kX(1.0f, 0.0f, 0.0f);
const glm::vec3 kY(0.0f, 1.0f, 0.0f);
const glm::vec3 kZ(0.0f, 0.0f, 1.0f);
// glm::quat takes w first, so this is the identity rotation.
const glm::quat kIdentity(1.0f, 0.0f, 0.0f, 0.0f);

TEST(JointNode, NewNodeIsAtTheOriginUnturned) {
    const JointNode node;
    // A fresh node is compared with exact equality and no tolerance, so its defaults must be
    // exactly the identity pose.
    EXPECT_EQ(node.worldPosition(), glm::vec3(0.0f));
    EXPECT_EQ(node.worldRotation(), kIdentity);
    EXPECT_EQ(node.worldXAxis(), kX);
    EXPECT_EQ(node.worldYAxis(), kY);
    EXPECT_EQ(node.worldMatrix(), glm::mat4(1.0f));
    EXPECT_EQ(node.localEulerDegrees(), glm::vec3(0.0f));
    EXPECT_EQ(node.parent(), nullptr);
    EXPECT_TRUE(node.children().empty());
}

TEST(JointNode, WorldPositionUnderATurnedParentGivesTheLocalPosition) {
    JointNode parent, child;
    // The child is attached before the parent moves, so the later world position is read through
    // the parent's frame.
    ASSERT_TRUE(child.setParent(&parent));
    parent.setWorldPositionAndRotation(glm::vec3(1.0f, 0.0f, 0.0f), axisAngle(kZ, kPi / 2.0f));
    child.setWorldPosition(1.0f, 1.0f, 0.0f);
    // The parent is at (1,0,0), turned a quarter about Z. The world point (1,1,0) is (0,1,0) from
    // the parent, and undoing the quarter turn maps that to local (1,0,0).
    EXPECT_TRUE(vecNear(child.localPosition(), glm::vec3(1.0f, 0.0f, 0.0f), 1e-6f));
    EXPECT_TRUE(vecNear(child.worldPosition(), glm::vec3(1.0f, 1.0f, 0.0f), 1e-6f));
    // The child's axes follow the parent's quarter turn.
    EXPECT_TRUE(vecNear(child.worldXAxis(), kY, 1e-6f));
    // Y turned +90° about Z lands on -X.
    EXPECT_TRUE(vecNear(child.worldYAxis(), -kX, 1e-6f));
}

TEST(JointNode, ReparentingKeepsTheWorldPose) {
    RandomPose random(31);
    for (int n = 0; n < 50; ++n) {
        JointNode a, b, node;
        a.setWorldPositionAndRotation(random.vector(), random.rotation());
        b.setWorldPositionAndRotation(random.vector(), random.rotation());
        node.setWorldPositionAndRotation(random.vector(), random.rotation());
        const glm::vec3 position = node.worldPosition();
        const glm::quat rotation = node.worldRotation();

        // Visits a, b, no parent, then a again, so each switch leaves one parent and joins
        // another. The nullptr cast gives the braced list a single element type.
        for (JointNode* newParent : {&a, &b, static_cast<JointNode*>(nullptr), &a}) {
            ASSERT_TRUE(node.setParent(newParent));
            EXPECT_EQ(node.parent(), newParent);
            EXPECT_TRUE(vecNear(node.worldPosition(), position, 2e-5f));
            // sameRotation accepts q or -q, so the sign of the stored quaternion is not checked
            // here.
            EXPECT_TRUE(sameRotation(node.worldRotation(), rotation, 2e-6f));
            // The local values describe the same pose: moving the parent carries the node.
            if (newParent != nullptr) {
                // The third field is set to ones in both records, so only position and rotation
                // differ.
                const TransformRecord parentPose{newParent->worldPosition(),
                                                 newParent->worldRotation(), glm::vec3(1.0f)};
                const TransformRecord local{node.localPosition(), node.localRotation(),
                                            glm::vec3(1.0f)};
                // Composing the parent's world pose with the node's local pose must rebuild the
                // saved world position, which shows the local values were recomputed on the
                // switch.
                EXPECT_TRUE(vecNear(compose(parentPose, local).position, position, 2e-5f));
            }
        }
        // The loop ends on a, so only a lists the node, and lists it once; b lost it when the node
        // moved on.
        EXPECT_TRUE(a.children().size() == 1 && a.children()[0] == &node);
        EXPECT_TRUE(b.children().empty());
    }
}

TEST(JointNode, ChildrenKeepTheirAttachOrderAndLeaveTheOldParent) {
    JointNode parent, other, c1, c2, c3;
    for (JointNode* c : {&c1, &c2, &c3}) {
        ASSERT_TRUE(c->setParent(&parent));
    }
    // children() is compared as a whole vector, so the order of attachment counts.
    EXPECT_EQ(parent.children(), (std::vector<JointNode*>{&c1, &c2, &c3}));
    ASSERT_TRUE(c2.setParent(&other));
    // Leaving removes c2 from the middle without changing the order of the others.
    EXPECT_EQ(parent.children(), (std::vector<JointNode*>{&c1, &c3}));
    EXPECT_EQ(other.children(), (std::vector<JointNode*>{&c2}));
    ASSERT_TRUE(c2.setParent(&parent));
    // Rejoining appends at the end rather than restoring the old slot.
    EXPECT_EQ(parent.children(), (std::vector<JointNode*>{&c1, &c3, &c2}));
    EXPECT_TRUE(other.children().empty());
}

TEST(JointNode, ParentLoopsAreRefused) {
    JointNode root, middle, leaf;
    ASSERT_TRUE(middle.setParent(&root));
    ASSERT_TRUE(leaf.setParent(&middle));
    // Parenting a node to itself or to any of its descendants would form a cycle. Each attempt is
    // refused, and the next three checks confirm the tree is unchanged.
    EXPECT_FALSE(root.setParent(&root));
    EXPECT_FALSE(root.setParent(&leaf));
    EXPECT_FALSE(middle.setParent(&leaf));
    EXPECT_EQ(root.parent(), nullptr);
    EXPECT_EQ(middle.parent(), &root);
    // The refused attempts put nothing into leaf's child list.
    EXPECT_EQ(leaf.children().size(), 0u);
    root.setWorldPosition(1.0f, 2.0f, 3.0f); // would never return with a loop
    // The move reaches two levels down, and leaf and middle have zero local offsets, so leaf sits
    // at the root's new position.
    EXPECT_TRUE(vecNear(leaf.worldPosition(), glm::vec3(1.0f, 2.0f, 3.0f), 1e-6f));
    // Re-attaching to the current parent changes nothing.
    EXPECT_TRUE(leaf.setParent(&middle));
    // Still exactly one child: re-attaching to the same parent adds no duplicate entry.
    EXPECT_EQ(middle.children().size(), 1u);
}

TEST(JointNode, SettingARotationAndThenItsNegationChangesNothing) {
    const glm::quat q = axisAngle(normalise(glm::vec3(1.0f, 2.0f, 3.0f)), 0.9f);
    JointNode root, child;
    ASSERT_TRUE(child.setParent(&root));
    // The root is turned first so the child's local rotation differs from its world rotation.
    root.setWorldRotation(axisAngle(kX, 0.3f));
    for (JointNode* node : {&root, &child}) {
        node->setWorldRotation(q);
        const glm::vec3 localEuler = node->localEulerDegrees();
        const glm::quat local = node->localRotation();
        // -q is the same rotation as q. The checks below require bit-identical local values and a
        // stored world rotation on q's side of the sign, not -q's.
        node->setWorldRotation(-q);
        EXPECT_EQ(node->localRotation(), local);
        EXPECT_EQ(node->localEulerDegrees(), localEuler);
        EXPECT_TRUE(sameRotation(node->worldRotation(), q, 1e-6f));
        // A positive 4D dot product means the same sign as q, which sameRotation alone cannot tell
        // apart.
        EXPECT_GT(glm::dot(glm::vec4(node->worldRotation().x, node->worldRotation().y,
                                     node->worldRotation().z, node->worldRotation().w),
                           glm::vec4(q.x, q.y, q.z, q.w)),
                  0.0f);
    }
}

// Root → a → b: a change anywhere above reaches b's world values on the next read.
class JointNodeTree : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so a failed attach stops the test
    // before it runs.
    void SetUp() override {
        ASSERT_TRUE(a.setParent(&root));
        ASSERT_TRUE(b.setParent(&a));
        // a is one along X from root, and b is two along Y from a, so with nothing turned b sits
        // at (1,2,0).
        a.setLocalPosition(glm::vec3(1.0f, 0.0f, 0.0f));
        b.setLocalPosition(glm::vec3(0.0f, 2.0f, 0.0f));
    }

    // b's world pose composed by hand from the local values along the chain.
    TransformRecord expectedB() const {
        // The root has no parent, so its local pose is its world pose and starts the chain.
        const TransformRecord r{root.localPosition(), root.localRotation(), glm::vec3(1.0f)};
        const TransformRecord la{a.localPosition(), a.localRotation(), glm::vec3(1.0f)};
        const TransformRecord lb{b.localPosition(), b.localRotation(), glm::vec3(1.0f)};
        // Composed outermost first: root, then a, then b.
        return compose(compose(r, la), lb);
    }

    void expectBMatchesItsChain() const {
        const TransformRecord expected = expectedB();
        EXPECT_TRUE(vecNear(b.worldPosition(), expected.position, 1e-5f));
        EXPECT_TRUE(sameRotation(b.worldRotation(), expected.rotation, 1e-6f));
        EXPECT_TRUE(vecNear(b.worldXAxis(), rotateVector(expected.rotation, kX), 1e-6f));
        EXPECT_TRUE(vecNear(b.worldYAxis(), rotateVector(expected.rotation, kY), 1e-6f));
        // The matrix maps a point of b's frame as the pose does.
        const glm::vec3 p(0.3f, -0.2f, 0.5f);
        // w = 1 makes the translation column apply, so the matrix must carry position as well as
        // rotation.
        const glm::vec4 mapped = b.worldMatrix() * glm::vec4(p, 1.0f);
        EXPECT_TRUE(vecNear(glm::vec3(mapped),
                            expected.position + rotateVector(expected.rotation, p), 1e-5f));
    }

    JointNode root, a, b;
};

TEST_F(JointNodeTree, ChangesOfAnAncestorReachTheLeaf) {
    expectBMatchesItsChain();
    EXPECT_TRUE(vecNear(b.worldPosition(), glm::vec3(1.0f, 2.0f, 0.0f), 1e-6f));

    // A quarter turn about Z maps a's (1,0,0) to (0,1,0) and b's extra (0,2,0) to (-2,0,0), so b
    // lands at (-2,1,0).
    root.setWorldRotation(axisAngle(kZ, kPi / 2.0f));
    expectBMatchesItsChain();
    EXPECT_TRUE(vecNear(b.worldPosition(), glm::vec3(-2.0f, 1.0f, 0.0f), 1e-5f));

    root.setWorldPosition(glm::vec3(0.0f, 0.0f, 5.0f));
    a.setWorldRotation(axisAngle(kX, 0.7f));
    expectBMatchesItsChain();

    // Reading the middle first, then the leaf: each read sees the latest pose.
    root.translate(glm::vec3(1.0f, 1.0f, 1.0f), 0);
    // Space 0 is world. The root moves from (0,0,5) by (1,1,1) to (1,1,6), and a's X offset,
    // turned a quarter about Z, adds (0,1,0), giving (1,2,6).
    EXPECT_TRUE(vecNear(a.worldPosition(), glm::vec3(1.0f, 2.0f, 6.0f), 1e-5f));
    // b is read after a has already been refreshed, the order in which b could be left on a stale
    // value.
    expectBMatchesItsChain();
}

TEST_F(JointNodeTree, WorldPositionSetAfterTheParentMovedIsNotLost) {
    EXPECT_TRUE(vecNear(b.worldPosition(), glm::vec3(1.0f, 2.0f, 0.0f), 1e-6f));
    // Moving the root leaves b's stored world position stale until it is read; setting b
    // back to that old value must still move it there.
    root.setWorldPosition(glm::vec3(5.0f, 0.0f, 0.0f));
    // The target equals b's stale stored value, so a setter that skipped unchanged values would
    // leave b wrong. b must land at (1,2,0).
    b.setWorldPosition(glm::vec3(1.0f, 2.0f, 0.0f));
    EXPECT_TRUE(vecNear(b.worldPosition(), glm::vec3(1.0f, 2.0f, 0.0f), 1e-6f));
    // With the root at (5,0,0) and a one further along X, a is at (6,0,0), so reaching (1,2,0)
    // needs local (-5,2,0).
    EXPECT_TRUE(vecNear(b.localPosition(), glm::vec3(-5.0f, 2.0f, 0.0f), 1e-6f));

    // The same for a rotation.
    const glm::quat bRotation = b.worldRotation();
    root.setWorldRotation(axisAngle(kY, 1.0f));
    // As with position, the target equals b's stale stored rotation, and b must still end up at
    // it.
    b.setWorldRotation(bRotation);
    EXPECT_TRUE(sameRotation(b.worldRotation(), bRotation, 1e-6f));
}

TEST_F(JointNodeTree, ReparentingRightAfterAnAncestorMovedKeepsTheNewPose) {
    root.setWorldPosition(glm::vec3(5.0f, 0.0f, 0.0f));
    // Detaching right after the root moved must use b's refreshed pose: (5,0,0) plus a's (1,0,0)
    // plus (0,2,0) gives (6,2,0). As a root, that is also its local position.
    ASSERT_TRUE(b.setParent(nullptr));
    EXPECT_TRUE(vecNear(b.worldPosition(), glm::vec3(6.0f, 2.0f, 0.0f), 1e-6f));
    EXPECT_TRUE(vecNear(b.localPosition(), glm::vec3(6.0f, 2.0f, 0.0f), 1e-6f));
}

TEST_F(JointNodeTree, TranslateInEachSpace) {
    // After the root's quarter turn about Z, a sits at (0,1,0), and the parent's X axis points
    // along world Y.
    root.setWorldRotation(axisAngle(kZ, kPi / 2.0f));
    const glm::vec3 start = a.worldPosition(); // (0, 1, 0)
    a.translate(glm::vec3(1.0f, 0.0f, 0.0f), 0); // world X
    EXPECT_TRUE(vecNear(a.worldPosition(), start + kX, 1e-6f));
    a.translate(glm::vec3(1.0f, 0.0f, 0.0f), 1); // along the parent's X, which is world Y
    EXPECT_TRUE(vecNear(a.worldPosition(), start + kX + kY, 1e-6f));
    a.setWorldRotation(axisAngle(kX, kPi / 2.0f));
    a.translate(glm::vec3(0.0f, 1.0f, 0.0f), 2); // along a's own Y, which is world Z
    EXPECT_TRUE(vecNear(a.worldPosition(), start + kX + kY + kZ, 1e-6f));
    a.translate(glm::vec3(1.0f, 0.0f, 0.0f), 7); // unknown space: nothing
    EXPECT_TRUE(vecNear(a.worldPosition(), start + kX + kY + kZ, 1e-6f));
    // b must still follow a after every translate, including the ignored one.
    expectBMatchesItsChain();
}

TEST_F(JointNodeTree, LocalEulerAnglesFollowTheLocalRotation) {
    // Degrees to radians: π/180.
    const float deg = 0.017453292f;
    root.setWorldRotation(axisAngle(kY, 30.0f * deg));
    const glm::quat world = quatMul(axisAngle(kY, 30.0f * deg), axisAngle(kX, 20.0f * deg));
    a.setWorldRotation(world);
    // Undoing the root's 30° Y turn leaves a pure 20° turn about X, reported in the x component.
    EXPECT_TRUE(vecNear(a.localEulerDegrees(), glm::vec3(20.0f, 0.0f, 0.0f), 1e-4f));
    // The root has no parent, so its local angles are those of its world rotation.
    EXPECT_TRUE(vecNear(root.localEulerDegrees(), glm::vec3(0.0f, 30.0f, 0.0f), 1e-4f));
}

TEST_F(JointNodeTree, LocalEulerAnglesFollowReparentingAndDetaching) {
    const float deg = 0.017453292f;
    root.setWorldRotation(axisAngle(kZ, 40.0f * deg));
    a.setWorldRotation(quatMul(axisAngle(kZ, 40.0f * deg), axisAngle(kX, 25.0f * deg)));
    b.setWorldRotation(quatMul(a.worldRotation(), axisAngle(kY, 15.0f * deg)));
    // Changes above b (not b's own setters) leave b's world pose to the lazy update.
    root.setWorldPosition(glm::vec3(0.5f, 0.0f, 0.0f));
    // a's world rotation is replaced, not composed, so b's world pose now follows a's 10° Y turn.
    a.setWorldRotation(axisAngle(kY, 10.0f * deg));
    // b's local rotation was set to a 15° Y turn relative to a, and changes above b leave it
    // alone, so only the Y angle shows.
    EXPECT_TRUE(vecNear(b.localEulerDegrees(), glm::vec3(0.0f, 15.0f, 0.0f), 1e-4f));

    // Moved under the root, b keeps its world pose; its angles are those of the new local
    // rotation.
    ASSERT_TRUE(b.setParent(&root));
    // Exact equality: the stored angles must be refreshed from the new local rotation when the
    // node is reparented.
    EXPECT_EQ(b.localEulerDegrees(), eulerDegrees(b.localRotation()));
    EXPECT_TRUE(vecNear(b.localEulerDegrees(), eulerDegrees(quatMul(
                                                   quatInverse(root.worldRotation()),
                                                   b.worldRotation())),
                        1e-4f));

    // Detached, its local rotation is its world rotation, angles included.
    const glm::quat world = b.worldRotation();
    ASSERT_TRUE(b.setParent(nullptr));
    EXPECT_EQ(b.localRotation(), world);
    EXPECT_EQ(b.localEulerDegrees(), eulerDegrees(world));
    // a's 10° turn and b's 15° turn are both about Y, so b's world angles are a 25° turn about Y,
    // within 1e-3.
    EXPECT_TRUE(vecNear(b.localEulerDegrees(), eulerDegrees(quatMul(axisAngle(kY, 10.0f * deg),
                                                                    axisAngle(kY, 15.0f * deg))),
                        1e-3f));
}

TEST(JointNode, DestroyingANodeDetachesItFromItsTree) {
    // shared_ptr lets the test destroy the middle node with reset while the other two nodes live
    // on.
    auto parent = std::make_shared<JointNode>();
    auto node = std::make_shared<JointNode>();
    auto child = std::make_shared<JointNode>();
    ASSERT_TRUE(node->setParent(parent.get()));
    ASSERT_TRUE(child->setParent(node.get()));
    parent->setWorldPositionAndRotation(glm::vec3(1.0f, 0.0f, 0.0f), axisAngle(kZ, 0.5f));
    node->setLocalPosition(glm::vec3(0.0f, 1.0f, 0.0f));
    child->setLocalPosition(glm::vec3(0.0f, 0.0f, 1.0f));
    // Leaves the subtree dirty: nothing reads a world value before the node goes.
    parent->setWorldPosition(glm::vec3(2.0f, 0.0f, 0.0f));
    // The parent's new position, plus the node's (0,1,0) and the child's (0,0,1) offsets turned by
    // the parent's 0.5 rad about Z.
    const glm::vec3 expected = glm::vec3(2.0f, 0.0f, 0.0f) +
                               rotateVector(axisAngle(kZ, 0.5f), glm::vec3(0.0f, 1.0f, 1.0f));

    // The node is destroyed while its subtree is still stale, and the child must still end up with
    // the refreshed pose.
    node.reset();
    EXPECT_TRUE(parent->children().empty());
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(vecNear(child->worldPosition(), expected, 1e-6f));
    EXPECT_TRUE(vecNear(child->localPosition(), expected, 1e-6f)); // a root's local is its world
    EXPECT_TRUE(sameRotation(child->worldRotation(), axisAngle(kZ, 0.5f), 1e-6f));
    parent->setWorldPosition(glm::vec3(9.0f, 9.0f, 9.0f)); // no dangling child is touched
    // The child, now a root, ignores its old grandparent's move.
    EXPECT_TRUE(vecNear(child->worldPosition(), expected, 1e-6f));
}

} // namespace
} // namespace oru
