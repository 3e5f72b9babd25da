/*
 * Tests Transform, the component every scene entity gets: local and world position, rotation and
 * scale, parent links, cached world values with dirty marking, Euler angles in degrees, and
 * lookAt. Expected results are computed separately with glm and compared within tolerances for
 * float error. composed builds the translate·rotate·scale matrix that world matrices are checked
 * against. TransformTest gives each test its own scene, and tests that loop over cases build a
 * local Scene for each case so that earlier cases cannot leak in. The last two tests build chains
 * of 100000 links to check that marking, updating, destroying and clearing cope with very deep
 * hierarchies.
 */
#include "engine/src/scene/EulerAngles.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include "engine/scene/LogCapture.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace ilx {
namespace {

using test::LogCapture;

// π / 180, used to build angleAxis rotations from degrees.
constexpr float radPerDeg = 0.017453292519943295f;
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

void expectVec(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// q and −q are the same rotation, so the absolute dot product is compared with 1 instead of
// comparing components.
void expectSameRotation(const glm::quat& a, const glm::quat& b, float tolerance = 2e-6f) {
    EXPECT_NEAR(std::abs(glm::dot(a, b)), 1.0f, tolerance);
}

// glm matrices are column-major: [c][r] picks the column first.
void expectMatrix(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "[" << c << "][" << r << "]";
}

// T·R·S: a point is scaled first, then rotated, then moved.
glm::mat4 composed(const glm::vec3& position, const glm::quat& rotation, const glm::vec3& scale) {
    return glm::translate(glm::mat4(1.0f), position) * glm::mat4_cast(rotation) * glm::scale(glm::mat4(1.0f), scale);
}

class TransformTest : public ::testing::Test {
protected:
    // Dereferences without a check, so it is only for entities of this scene that still have their
    // Transform.
    Transform& transformOf(const Entity& e) { return *e.getComponent<Transform>(); }
    Entity create(const char* name) { return scene.createEntity(name); }

    Scene scene;
};

TEST_F(TransformTest, WorldMatrixIsTranslateRotateScale) {
    Transform& t = transformOf(create("Box"));
    const glm::quat rotation = glm::normalize(glm::quat(0.8f, 0.1f, -0.5f, 0.3f));
    t.setPosition({1.0f, -2.0f, 3.0f});
    t.setRotation(rotation);
    t.setScale({2.0f, 0.5f, 1.5f});
    // With no parent, the world matrix is the plain translate·rotate·scale of the values just set.
    expectMatrix(t.getWorldMatrix(), composed({1.0f, -2.0f, 3.0f}, rotation, {2.0f, 0.5f, 1.5f}));
    // Right, up and forward are the rotated +X, +Y and +Z axes.
    expectVec(t.getRight(), rotation * glm::vec3(1, 0, 0));
    expectVec(t.getUp(), rotation * glm::vec3(0, 1, 0));
    expectVec(t.getForward(), rotation * glm::vec3(0, 0, 1));
}

// Pitch is the first Euler component. A −90° turn about X takes forward +Z onto +Y and up +Y onto
// −Z.
TEST_F(TransformTest, EulerMinusNinetyPitchLooksUp) {
    Transform& t = transformOf(create("Camera"));
    t.setEulerAngles({-90.0f, 0.0f, 0.0f});
    expectVec(t.getForward(), {0.0f, 1.0f, 0.0f});
    expectVec(t.getUp(), {0.0f, 0.0f, -1.0f});
}

// Random local poses on a chain: every world matrix must equal the product of the local
// matrices, the second way of computing it.
TEST_F(TransformTest, WorldValuesEqualTheProductOfLocalMatrices) {
    // Fixed seed, so the random poses are the same on every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coordinate(-2.0f, 2.0f);
    std::uniform_real_distribution<float> scale(0.5f, 2.0f);
    std::normal_distribution<float> gauss;

    std::vector<Entity> chain;
    for (int i = 0; i < 6; ++i) {
        chain.push_back(create("Link"));
        if (i > 0)
            transformOf(chain[i]).setParent(chain[i - 1]);
    }
    for (int trial = 0; trial < 20; ++trial) {
        glm::mat4 expected(1.0f);
        for (Entity& link : chain) {
            const glm::vec3 p(coordinate(rng), coordinate(rng), coordinate(rng));
            // Four normal samples, normalised, give a rotation with no preferred direction.
            const glm::quat q = glm::normalize(glm::quat(gauss(rng), gauss(rng), gauss(rng), gauss(rng)));
            const float s = scale(rng); // uniform: non-uniform scale under rotation is not a TRS
            Transform& t = transformOf(link);
            t.setLocalPosition(p);
            t.setLocalRotation(q);
            t.setLocalScale(glm::vec3(s));
            // Parent matrix on the left: each link's world matrix is its parent's world matrix
            // times its own local matrix.
            expected = expected * composed(p, q, glm::vec3(s));
        }
        // The looser tolerance allows for rounding that builds up over six levels.
        expectMatrix(transformOf(chain.back()).getWorldMatrix(), expected, 2e-4f);
    }
}

TEST_F(TransformTest, MovingAParentMovesItsChildren) {
    Entity parent = create("Parent");
    Entity child = create("Child");
    transformOf(child).setPosition({1.0f, 0.0f, 0.0f});
    // setParent keeps the world pose, so under an identity parent the child's local position
    // becomes (1, 0, 0).
    transformOf(child).setParent(parent);

    transformOf(parent).setPosition({0.0f, 0.0f, 5.0f});
    transformOf(parent).setRotation(glm::angleAxis(90.0f * radPerDeg, glm::vec3(0, 1, 0)));
    // Changing the parent marks the child dirty; reading getPosition recomputes it and clears the
    // flag.
    EXPECT_TRUE(transformOf(child).isDirty());
    // Yaw 90 turns +X to -Z.
    expectVec(transformOf(child).getPosition(), {0.0f, 0.0f, 4.0f});
    EXPECT_FALSE(transformOf(child).isDirty());
    // The local position is untouched: only the derived world value changed.
    expectVec(transformOf(child).getLocalPosition(), {1.0f, 0.0f, 0.0f});
}

TEST_F(TransformTest, ReparentingKeepsTheWorldPose) {
    Entity a = create("A");
    Entity b = create("B");
    Entity child = create("Child");
    transformOf(a).setPosition({3.0f, 1.0f, -2.0f});
    transformOf(a).setEulerAngles({10.0f, 40.0f, -20.0f});
    transformOf(a).setScale({2.0f, 2.0f, 2.0f});
    transformOf(b).setPosition({-1.0f, 0.0f, 4.0f});
    transformOf(b).setEulerAngles({0.0f, -70.0f, 0.0f});

    Transform& c = transformOf(child);
    c.setPosition({0.5f, 2.0f, 1.0f});
    c.setRotation(glm::normalize(glm::quat(0.9f, 0.2f, 0.1f, -0.3f)));
    c.setScale({1.0f, 3.0f, 1.0f});
    const glm::mat4 before = c.getWorldMatrix();

    // Each reparenting recomputes the local values so that the world matrix stays where it was.
    c.setParent(a);
    expectMatrix(c.getWorldMatrix(), before, 2e-5f);
    c.setParent(b);
    expectMatrix(c.getWorldMatrix(), before, 2e-5f);
    // A null Entity detaches the child and makes it a root again.
    c.setParent(Entity());
    expectMatrix(c.getWorldMatrix(), before, 2e-5f);
    EXPECT_EQ(c.getParent().getId(), nullEntityId);
    // The child was removed from each parent's list as it moved on.
    EXPECT_TRUE(transformOf(a).getChildren().empty());
    EXPECT_TRUE(transformOf(b).getChildren().empty());
}

// The child was at (1, 0, 0); its parent moved by 5 in x, which puts the child at (6, 0, 0).
// Setting it back to (1, 0, 0) must not be taken for "no change".
TEST_F(TransformTest, WorldSetterComparesWithTheUpToDateValue) {
    Entity parent = create("Parent");
    Entity child = create("Child");
    transformOf(child).setParent(parent);
    transformOf(child).setPosition({1.0f, 0.0f, 0.0f});
    transformOf(child).setRotation(glm::angleAxis(0.3f, glm::vec3(0, 0, 1)));
    transformOf(child).setScale({2.0f, 2.0f, 2.0f});

    transformOf(parent).setPosition({5.0f, 0.0f, 0.0f});
    transformOf(parent).setRotation(glm::angleAxis(0.5f, glm::vec3(0, 0, 1)));
    transformOf(parent).setScale({3.0f, 3.0f, 3.0f});
    // These world values match what was set before the parent moved, but not the child's current
    // world values, so each setter must compare against the recomputed values and not the stale
    // ones.
    transformOf(child).setPosition({1.0f, 0.0f, 0.0f});
    transformOf(child).setRotation(glm::angleAxis(0.3f, glm::vec3(0, 0, 1)));
    transformOf(child).setScale({2.0f, 2.0f, 2.0f});

    // Changing the parent again re-derives the child from its local values.
    transformOf(parent).setLocalPosition({5.0f, 0.0f, 1e-3f});
    // Nudging the parent and setting it back forces the child to be re-derived from its stored
    // local values, so the checks below read those locals back through the parent.
    transformOf(parent).setLocalPosition({5.0f, 0.0f, 0.0f});
    expectVec(transformOf(child).getPosition(), {1.0f, 0.0f, 0.0f});
    expectSameRotation(transformOf(child).getRotation(), glm::angleAxis(0.3f, glm::vec3(0, 0, 1)));
    expectVec(transformOf(child).getScale(), {2.0f, 2.0f, 2.0f});
}

TEST_F(TransformTest, WorldSetterStoresTheValueExactly) {
    Entity parent = create("Parent");
    Entity child = create("Child");
    transformOf(parent).setPosition({0.1f, 0.2f, 0.3f});
    transformOf(parent).setEulerAngles({13.0f, 27.0f, 41.0f});
    transformOf(parent).setScale({1.7f, 1.7f, 1.7f});
    transformOf(child).setParent(parent);
    const glm::vec3 p(0.123456f, -7.654321f, 3.3333333f);
    transformOf(child).setPosition(p);
    // Exact equality, not a tolerance: the value read back is the one given, not one rebuilt
    // through the parent's matrix.
    EXPECT_EQ(transformOf(child).getPosition(), p);
}

TEST_F(TransformTest, ParentCollapsedOnAnAxisGivesZeroLocalValuesNotInfinities) {
    Entity parent = create("Parent");
    Entity child = create("Child");
    transformOf(parent).setScale({0.0f, 2.0f, 1e-9f});
    transformOf(child).setPosition({4.0f, 4.0f, 4.0f});
    transformOf(child).setScale({3.0f, 3.0f, 3.0f});
    transformOf(child).setParent(parent);
    // Parent scale (0, 2, 1e-9): 3 / 2 gives 1.5 on y, while the x and z axes are treated as
    // collapsed and give 0, so 1e-9 counts as collapsed too.
    expectVec(transformOf(child).getLocalScale(), {0.0f, 1.5f, 0.0f});
    // The parent sits at the origin, so position (4, 4, 4) maps to (0, 4 / 2, 0) = (0, 2, 0).
    expectVec(transformOf(child).getLocalPosition(), {0.0f, 2.0f, 0.0f});

    transformOf(child).setScale({5.0f, 6.0f, 7.0f});
    // Only y is recoverable: 6 / 2 = 3.
    expectVec(transformOf(child).getLocalScale(), {0.0f, 3.0f, 0.0f});
    transformOf(child).setPosition({1.0f, 1.0f, 1.0f});
    // 1 / 2 = 0.5 on y; x and z stay 0.
    expectVec(transformOf(child).getLocalPosition(), {0.0f, 0.5f, 0.0f});
}

TEST_F(TransformTest, SetEulerAnglesKeepsTheWorldAnglesAndDerivesTheLocalOnes) {
    Entity parent = create("Parent");
    Entity child = create("Child");
    transformOf(parent).setEulerAngles({0.0f, 90.0f, 0.0f});
    transformOf(child).setParent(parent);
    const glm::vec3 world(0.0f, 120.0f, 0.0f);
    transformOf(child).setEulerAngles(world);
    // The world angles read back exactly as given, not as re-extracted from the quaternion.
    EXPECT_EQ(transformOf(child).getEulerAngles(), world);
    // Parent yaw 90 and child world yaw 120 leave 30 degrees of local yaw.
    expectVec(transformOf(child).getLocalEulerAngles(), {0.0f, 30.0f, 0.0f}, 1e-4f);
    expectSameRotation(transformOf(child).getRotation(), quatFromEulerDeg(world));
}

TEST_F(TransformTest, NonFiniteAndZeroInputsAreIgnored) {
    using Setter = std::function<void(Transform&)>;
    // A zero quaternion has no direction to normalise, and lookAt aimed at the entity's own world
    // position (1, 2, 3) gives a zero viewing direction, so these count as invalid alongside NaN
    // and infinity.
    const std::vector<std::pair<const char*, Setter>> setters = {
        {"setPosition NaN", [](Transform& t) { t.setPosition({nan, 0, 0}); }},
        {"setLocalPosition inf", [](Transform& t) { t.setLocalPosition({0, inf, 0}); }},
        {"setRotation NaN", [](Transform& t) { t.setRotation(glm::quat(nan, 0, 0, 0)); }},
        {"setRotation zero", [](Transform& t) { t.setRotation(glm::quat(0, 0, 0, 0)); }},
        {"setRotation inf", [](Transform& t) { t.setRotation(glm::quat(inf, 0, 0, 1)); }},
        {"setLocalRotation zero", [](Transform& t) { t.setLocalRotation(glm::quat(0, 0, 0, 0)); }},
        {"setEulerAngles NaN", [](Transform& t) { t.setEulerAngles({0, nan, 0}); }},
        {"setScale -inf", [](Transform& t) { t.setScale({1, 1, -inf}); }},
        {"setLocalScale NaN", [](Transform& t) { t.setLocalScale({nan, 1, 1}); }},
        {"lookAt NaN target", [](Transform& t) { t.lookAt({nan, 0, 0}, {0, 1, 0}); }},
        {"lookAt inf up", [](Transform& t) { t.lookAt({5, 0, 0}, {0, inf, 0}); }},
        {"lookAt own position", [](Transform& t) { t.lookAt({1, 2, 3}, {0, 1, 0}); }},
    };
    // Each case gets a fresh scene with a parented, rotated child, so bad input would show up in
    // both the world and the local reads.
    for (const auto& [name, setter] : setters) {
        Scene local;
        Entity parent = local.createEntity("Parent");
        Entity e = local.createEntity("E");
        Transform& t = *e.getComponent<Transform>();
        parent.getComponent<Transform>()->setPosition({1, 0, 0});
        t.setParent(parent);
        t.setPosition({1, 2, 3});
        t.setEulerAngles({10, 20, 30});
        const glm::mat4 before = t.getWorldMatrix();
        const glm::vec3 localEuler = t.getLocalEulerAngles();
        setter(t);
        // Exact comparison: a refused input must leave the world matrix unchanged bit for bit.
        EXPECT_EQ(t.getWorldMatrix(), before) << name;
        EXPECT_EQ(t.getLocalEulerAngles(), localEuler) << name;
        // No NaN may reach the stored local values either, since every later derivation would pick
        // it up.
        EXPECT_FALSE(std::isnan(t.getLocalPosition().x) || std::isnan(t.getLocalRotation().w)) << name;
    }
}

TEST_F(TransformTest, QuaternionsAreNormalised) {
    Transform& t = transformOf(create("E"));
    const glm::quat q(0.5f, 0.5f, 0.5f, 0.5f);
    // q has length 1, so q * 4 has length 4 and the same direction.
    t.setRotation(q * 4.0f);
    expectSameRotation(t.getRotation(), q);
    EXPECT_NEAR(glm::length(t.getRotation()), 1.0f, 1e-6f);
    t.setLocalRotation(glm::quat(1e-30f, 0.0f, 1e-30f, 0.0f)); // tiny but not zero: a valid direction
    EXPECT_NEAR(glm::length(t.getLocalRotation()), 1.0f, 1e-6f);
    // (1e-30, 0, 1e-30, 0) normalises to w = y = √½, a 90-degree turn about Y. The entity has no
    // parent, so its world rotation equals its local one.
    expectSameRotation(t.getRotation(), glm::angleAxis(90.0f * radPerDeg, glm::vec3(0, 1, 0)));
}

TEST_F(TransformTest, SetParentRefusesItselfAndItsDescendants) {
    LogCapture log;
    Entity root = create("Root");
    Entity middle = create("Middle");
    Entity leaf = create("Leaf");
    transformOf(middle).setParent(root);
    transformOf(leaf).setParent(middle);

    transformOf(root).setParent(root);
    transformOf(root).setParent(leaf);
    transformOf(root).setParent(middle);
    EXPECT_EQ(transformOf(root).getParent().getId(), nullEntityId);
    // The three refused calls (itself, its grandchild, its child) each log one warning.
    EXPECT_EQ(log.count(spdlog::level::warn), 3);

    // An entity destroyed meanwhile is refused too (it is not a null handle).
    Entity gone = create("Gone");
    const Entity stale = gone;
    gone.destroy();
    scene.update();
    transformOf(leaf).setParent(stale);
    // The stale handle is refused and leaf keeps middle as its parent.
    EXPECT_EQ(transformOf(leaf).getParent(), middle);

    // A cousin is fine.
    transformOf(leaf).setParent(root);
    EXPECT_EQ(transformOf(leaf).getParent(), root);
    // leaf is appended after middle, and middle no longer lists it.
    EXPECT_EQ(transformOf(root).getChildren(), (std::vector<Entity>{middle, leaf}));
    EXPECT_TRUE(transformOf(middle).getChildren().empty());
}

TEST_F(TransformTest, LookAtAimsTheForwardAxisWithUpNearTheHint) {
    Transform& t = transformOf(create("Eye"));
    t.setPosition({1.0f, 2.0f, 3.0f});
    const glm::vec3 target(4.0f, 6.0f, 3.0f);
    t.lookAt(target, {0.0f, 1.0f, 0.0f});
    // Forward is the unit vector from the position to the target.
    expectVec(t.getForward(), glm::normalize(target - glm::vec3(1, 2, 3)));
    // Up lies in the plane of forward and the hint, on the hint's side.
    EXPECT_NEAR(glm::dot(glm::cross(t.getForward(), glm::vec3(0, 1, 0)), t.getUp()), 0.0f, 1e-5f);
    // Up stays on the same side as the hint.
    EXPECT_GT(t.getUp().y, 0.0f);
    // right × up = forward, so the axes form a right-handed frame.
    expectVec(glm::cross(t.getRight(), t.getUp()), t.getForward());
}

TEST_F(TransformTest, LookAtWithAParallelUpFallsBack) {
    struct Case {
        const char* name;
        glm::vec3 target;
        glm::vec3 up;
    };
    // Identity transform: right is +X. Along +Y with up +Y, direction × right serves; along
    // +X with up +X that is zero too, so any perpendicular does.
    const Case cases[] = {
        {"up along the direction", {0, 5, 0}, {0, 1, 0}},
        {"up against the direction", {0, 5, 0}, {0, -3, 0}},
        {"zero up", {0, 0, -5}, {0, 0, 0}},
        {"fallback parallel too", {5, 0, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Scene local;
        Transform& t = *local.createEntity("Eye").getComponent<Transform>();
        // Each case gives no usable up, so lookAt has to pick a perpendicular of its own.
        t.lookAt(c.target, c.up);
        SCOPED_TRACE(c.name);
        // Forward still points at the target even when the hint is unusable.
        expectVec(t.getForward(), glm::normalize(c.target));
        EXPECT_NEAR(glm::length(t.getUp()), 1.0f, 1e-5f);
        EXPECT_NEAR(glm::dot(t.getUp(), t.getForward()), 0.0f, 1e-5f);
        // Only orthonormality is checked, since the chosen up direction is not fixed.
        expectVec(glm::cross(t.getRight(), t.getUp()), t.getForward());
    }
}

TEST_F(TransformTest, RemovingATransformLeavesTheChildrenAsRootsInPlace) {
    Entity parent = create("Parent");
    Entity child = create("Child");
    Entity grandParent = create("GrandParent");
    transformOf(parent).setParent(grandParent);
    transformOf(parent).setPosition({1, 1, 1});
    transformOf(parent).setEulerAngles({0, 45, 0});
    transformOf(child).setParent(parent);
    transformOf(child).setLocalPosition({0, 0, 2});
    const glm::mat4 before = transformOf(child).getWorldMatrix();

    // Removing the parent's Transform detaches its child without moving it, and drops the parent
    // from the grandparent's list.
    parent.removeComponent<Transform>();
    EXPECT_EQ(transformOf(child).getParent().getId(), nullEntityId);
    expectMatrix(transformOf(child).getWorldMatrix(), before);
    EXPECT_TRUE(transformOf(grandParent).getChildren().empty());
}

// Dirty marking, updates, destruction and clearing must not recurse per link.
TEST_F(TransformTest, HundredThousandLinkChainNeedsNoRecursion) {
    constexpr int links = 100000;
    std::vector<Entity> chain;
    chain.reserve(links);
    for (int i = 0; i < links; ++i)
        chain.push_back(create(""));
    // Bottom up, so each parent is still a root when attached: no long ancestor walks.
    for (int i = links - 1; i > 0; --i) {
        // Every link is offset 0.001 up from its parent.
        transformOf(chain[i]).setLocalPosition({0.0f, 0.001f, 0.0f});
        transformOf(chain[i]).setParent(chain[i - 1]);
    }
    // Setting the root's world position dirties all 100000 links below it.
    transformOf(chain[0]).setPosition({5.0f, 0.0f, 0.0f});
    // Reading the leaf has to bring the whole chain up to date.
    const glm::vec3 leaf = transformOf(chain.back()).getPosition();
    // Identity rotations and scales: each link adds its offset in float, link by link.
    float expectedY = 0.0f;
    // Adds 0.001 the same 99999 times in the same order as the chain, and exact equality with the
    // leaf's y is expected.
    for (int i = 1; i < links; ++i)
        expectedY += 0.001f;
    EXPECT_EQ(leaf.x, 5.0f);
    EXPECT_EQ(leaf.y, expectedY);

    transformOf(chain[0]).setLocalPosition({-5.0f, 0.0f, 0.0f});
    // Moving the root again marks the leaf dirty through the whole chain.
    EXPECT_TRUE(transformOf(chain.back()).isDirty());
    EXPECT_NEAR(transformOf(chain.back()).getPosition().x, -5.0f, 1e-4f);

    // Destroying the root flags every link below it; the last one is checked for its flag.
    chain[0].destroy();
    EXPECT_TRUE(chain.back().hasComponent<Entity::DestroyFlag>());
    scene.update();
    // The update removes all 100000 entities.
    EXPECT_EQ(scene.entityCount(), 0u);
}

TEST_F(TransformTest, HundredThousandLinkChainClears) {
    constexpr int links = 100000;
    std::vector<Entity> chain;
    chain.reserve(links);
    for (int i = 0; i < links; ++i)
        chain.push_back(create(""));
    for (int i = links - 1; i > 0; --i)
        transformOf(chain[i]).setParent(chain[i - 1]);
    transformOf(chain[0]).setLocalPosition({1.0f, 0.0f, 0.0f}); // whole chain dirty
    // Clearing has to tear down the whole dirty chain.
    scene.clear();
    EXPECT_EQ(scene.entityCount(), 0u);
}

} // namespace
} // namespace ilx
