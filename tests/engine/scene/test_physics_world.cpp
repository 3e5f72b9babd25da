/*
 * Tests the Bullet-backed 3D physics world that SceneWorldsFixture sets up next to a scene. They
 * cover height fields, ray tests, and RigidBody components that follow their entities' transforms
 * at each fixed step. The lifetime tests build their own Scene and PhysicsWorld so they can choose
 * which of scene, world and component ends first. LogCapture counts error-level log messages, so
 * each refusal can be checked to log the expected number of errors.
 */
#include "engine/scene/LogCapture.h"
#include "engine/scene/SceneWorldsFixture.h"

#include <btBulletDynamicsCommon.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace ilx {
namespace {

using test::LogCapture;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

class PhysicsWorldTest : public test::SceneWorldsFixture {
protected:
    // Casts a vertical ray from fromY down to y = -10 at the given x, z, so it hits whatever is
    // highest there.
    std::optional<RayHit> rayDown(float x, float z, float fromY = 10.0f) {
        return world3d.rayTest({x, fromY, z}, {x, -10.0f, z});
    }
};

// Bullet counts the edge at +20 as outside and the one at -20 as inside, so the edges are
// probed just inside and just outside.
TEST_F(PhysicsWorldTest, RayDownHitsTheFlatFieldInsideItsSquareOnly) {
    // The comment on the ray check below calls this a 41 x 41 field; its edges lie at plus and
    // minus 20.
    createFlatGround();
    struct Case {
        float x, z;
        bool hits;
    };
    const Case cases[] = {
        {0.0f, 0.0f, true},    {19.9f, 0.0f, true},   {-19.9f, 0.0f, true},  {0.0f, 19.9f, true},
        {0.0f, -19.9f, true},  {19.9f, -19.9f, true}, {20.1f, 0.0f, false},  {-20.1f, 0.0f, false},
        {0.0f, 20.1f, false},  {0.0f, -20.1f, false}, {20.1f, 20.1f, false}, {7.3f, -12.6f, true},
    };
    for (const Case& c : cases) {
        const auto hit = rayDown(c.x, c.z);
        ASSERT_EQ(hit.has_value(), c.hits) << c.x << ", " << c.z;
        if (!hit)
            continue;
        EXPECT_NEAR(hit->point.x, c.x, 1e-4f);
        EXPECT_NEAR(hit->point.y, 0.0f, 1e-4f);
        EXPECT_NEAR(hit->point.z, c.z, 1e-4f);
        // A ray from above must report an upward normal on flat ground.
        EXPECT_NEAR(hit->normal.y, 1.0f, 1e-5f);
    }
}

// Bullet places the field so the middle of [lowest, highest] sits at y = 0. With range 0 to 10 the
// middle is 5, so samples of 5 give y = 0 and samples of 10 give y = 10 - 5 = 5.
TEST_F(PhysicsWorldTest, FieldIsCentredOnTheMiddleOfItsHeightRange) {
    const std::vector<float> fives(41 * 41, 5.0f);
    ASSERT_TRUE(world3d.createHeightField(41, 41, fives, 0, 10));
    EXPECT_NEAR(rayDown(3.0f, 3.0f)->point.y, 0.0f, 1e-4f);

    const std::vector<float> tens(41 * 41, 10.0f);
    ASSERT_TRUE(world3d.createHeightField(41, 41, tens, 0, 10));
    EXPECT_NEAR(rayDown(3.0f, 3.0f)->point.y, 5.0f, 1e-4f);
}

// The samples are overwritten and then freed right after creation; the ray still finds height 0
// (the middle of -4 to 4), so the world must have copied them.
TEST_F(PhysicsWorldTest, WorldKeepsItsOwnCopyOfTheSamples) {
    auto samples = std::make_unique<std::vector<float>>(41 * 41, 0.0f);
    ASSERT_TRUE(world3d.createHeightField(41, 41, *samples, -4, 4));
    std::fill(samples->begin(), samples->end(), 4.0f);
    samples.reset();
    EXPECT_NEAR(rayDown(1.0f, 1.0f)->point.y, 0.0f, 1e-4f);
}

TEST_F(PhysicsWorldTest, BadFieldIsRefusedAndTheOldOneKept) {
    createFlatGround();
    struct Case {
        const char* name;
        int columns, rows;
        std::vector<float> samples;
        int lowest, highest;
    };
    std::vector<float> withNan(4, 0.0f);
    withNan[2] = nan;
    // Each case breaks one rule: fewer than 2 columns or rows, a negative size, a sample count
    // other than columns times rows (3 x 3 needs 9, not 8; 2 x 2 needs 4, not 5), a NaN, a sample
    // outside [lowest, highest], or lowest above highest.
    const Case cases[] = {
        {"one column", 1, 4, std::vector<float>(4, 0.0f), 0, 0},
        {"one row", 4, 1, std::vector<float>(4, 0.0f), 0, 0},
        {"negative size", -2, -2, std::vector<float>(4, 0.0f), 0, 0},
        {"too few samples", 3, 3, std::vector<float>(8, 0.0f), 0, 0},
        {"too many samples", 2, 2, std::vector<float>(5, 0.0f), 0, 0},
        {"NaN sample", 2, 2, withNan, 0, 0},
        {"sample above", 2, 2, {0, 0, 6, 0}, 0, 5},
        {"sample below", 2, 2, {0, -1, 0, 0}, 0, 5},
        {"lowest above highest", 2, 2, std::vector<float>(4, 0.0f), 5, 0},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(world3d.createHeightField(c.columns, c.rows, c.samples, c.lowest, c.highest)) << c.name;
        EXPECT_EQ(log.count(spdlog::level::err), 1) << c.name;
        // The point at 19.9 is only on the 41 x 41 field, so a hit shows that a refusal does not
        // replace the old field.
        ASSERT_TRUE(rayDown(19.9f, 0.0f).has_value()) << c.name; // the 41 x 41 field is still there
    }
}

// A zero-length ray, a NaN start and an infinite end must all miss rather than produce a hit.
TEST_F(PhysicsWorldTest, DegenerateRaysHitNothing) {
    createFlatGround();
    EXPECT_FALSE(world3d.rayTest({0, 1, 0}, {0, 1, 0}).has_value());
    EXPECT_FALSE(world3d.rayTest({nan, 1, 0}, {0, -1, 0}).has_value());
    EXPECT_FALSE(world3d.rayTest({0, 1, 0}, {0, -std::numeric_limits<float>::infinity(), 0}).has_value());
}

// The fixed step is below 1/60 s, so Bullet runs no sub-step; the body's broadphase box must
// still follow it, or the ray would test the box at the old place.
TEST_F(PhysicsWorldTest, RigidBodyFollowsItsEntityForRayTestsEvenWithoutASubStep) {
    createFlatGround();
    Entity ball = scene.createEntity("Ball");
    RigidBody* body = ball.addComponent<RigidBody>(&world3d);
    ASSERT_TRUE(body->createSphere(0.5f));
    fixedStep();
    // The 0.5-radius sphere at the origin covers the ground there, so the ray stops at its top, y
    // = 0.5.
    EXPECT_NEAR(rayDown(0.0f, 0.0f)->point.y, 0.5f, 1e-4f);

    ball.getComponent<Transform>()->setPosition({3.0f, 1.0f, -2.0f});
    fixedStep();
    const auto hit = rayDown(3.0f, -2.0f);
    ASSERT_TRUE(hit.has_value());
    // The entity moved to y = 1, so the sphere's top is at 1 + 0.5 = 1.5.
    EXPECT_NEAR(hit->point.y, 1.5f, 1e-4f);
    EXPECT_NEAR(rayDown(0.0f, 0.0f)->point.y, 0.0f, 1e-4f); // the old place shows the ground

    // Bodies do not fall: many steps later the ball is where its entity is.
    for (int i = 0; i < 200; ++i)
        fixedStep();
    EXPECT_NEAR(rayDown(3.0f, -2.0f)->point.y, 1.5f, 1e-4f);
}

// The ball is parented before its position is set, so the later parent scale acts on it.
TEST_F(PhysicsWorldTest, NonFinitePoseLeavesTheBodyInPlace) {
    Entity parent = scene.createEntity("Parent");
    Entity ball = scene.createEntity("Ball");
    ball.getComponent<Transform>()->setParent(parent);
    ball.getComponent<Transform>()->setPosition({2.0f, 0.0f, 0.0f});
    ASSERT_TRUE(ball.addComponent<RigidBody>(&world3d)->createSphere(0.5f));
    fixedStep();
    // A finite but huge scale times a huge offset overflows to infinity.
    parent.getComponent<Transform>()->setScale({3e38f, 3e38f, 3e38f});
    // The world x becomes roughly 3e38 times 1e30, which overflows float to infinity.
    ball.getComponent<Transform>()->setLocalPosition({1e30f, 0.0f, 0.0f});
    ASSERT_FALSE(std::isfinite(ball.getComponent<Transform>()->getPosition().x));
    fixedStep();
    const auto hit = rayDown(2.0f, 0.0f);
    ASSERT_TRUE(hit.has_value());
    // The body keeps its last finite place at x = 2, so the sphere's top still shows at y = 0.5.
    EXPECT_NEAR(hit->point.y, 0.5f, 1e-4f);
}

// No ground is created here, so the box is the only collision object.
TEST_F(PhysicsWorldTest, RemovedBodyLeavesTheWorld) {
    Entity ball = scene.createEntity("Ball");
    ASSERT_TRUE(ball.addComponent<RigidBody>(&world3d)->createBox({1.0f, 1.0f, 1.0f}));
    fixedStep();
    EXPECT_TRUE(rayDown(0.0f, 0.0f).has_value());
    ball.destroy();
    // The step after destroy() is what lets the removal reach the world.
    fixedStep();
    EXPECT_FALSE(rayDown(0.0f, 0.0f).has_value());
    EXPECT_EQ(world3d.dynamicsWorld().getNumCollisionObjects(), 0);
}

TEST_F(PhysicsWorldTest, BadShapesAndForeignWorldsAreRefused) {
    LogCapture log;
    Entity ball = scene.createEntity("Ball");
    RigidBody* body = ball.addComponent<RigidBody>(&world3d);
    EXPECT_FALSE(body->createSphere(0.0f));
    EXPECT_FALSE(body->createSphere(nan));
    EXPECT_FALSE(body->createBox({1.0f, -1.0f, 1.0f}));
    EXPECT_EQ(body->getBody(), nullptr);

    Scene other;
    Entity stranger = other.createEntity("Stranger");
    RigidBody* foreign = stranger.addComponent<RigidBody>(&world3d);
    EXPECT_EQ(foreign->getWorld(), nullptr);
    EXPECT_FALSE(foreign->createSphere(1.0f));
    // Five errors: three bad shapes, the refused attachment to a world of another scene, and
    // createSphere on that detached component.
    EXPECT_EQ(log.count(spdlog::level::err), 5);
}

TEST(PhysicsWorldLifetime, WorldDestroyedFirstDetachesItsBodies) {
    Scene scene;
    Entity ball = scene.createEntity("Ball");
    {
        // The world lives only inside this block, so it is destroyed while the component outlives
        // it.
        PhysicsWorld world(1.0f / 60.0f, scene);
        ASSERT_TRUE(ball.addComponent<RigidBody>(&world)->createSphere(1.0f));
    }
    RigidBody* body = ball.getComponent<RigidBody>();
    EXPECT_EQ(body->getWorld(), nullptr);
    EXPECT_EQ(body->getBody(), nullptr);
    // The component now holds no world pointer, so its removal has nothing freed to reach.
    ball.removeComponent<RigidBody>(); // must not touch the freed world
    EXPECT_FALSE(ball.hasComponent<RigidBody>());
}

// A rigid body without a shape yet points to the world all the same; the world's end must
// reach it, or a later shape would be added to freed memory.
TEST(PhysicsWorldLifetime, WorldDestroyedFirstDetachesComponentsWithoutABody) {
    Scene scene;
    Entity ball = scene.createEntity("Ball");
    {
        PhysicsWorld world(1.0f / 60.0f, scene);
        ball.addComponent<RigidBody>(&world);
    }
    RigidBody* body = ball.getComponent<RigidBody>();
    ASSERT_EQ(body->getWorld(), nullptr);
    LogCapture log;
    EXPECT_FALSE(body->createSphere(1.0f));
    EXPECT_EQ(body->getBody(), nullptr);
    // With the world gone, createSphere is refused and logs exactly one error.
    EXPECT_EQ(log.count(spdlog::level::err), 1);
}

TEST(PhysicsWorldLifetime, ComponentEndingWithoutItsRemovalHookTakesItsBodyOut) {
    Scene scene;
    PhysicsWorld world(1.0f / 60.0f, scene);
    {
        // Built directly rather than through addComponent, so no removal hook runs; its destructor
        // alone must take the body out, which drops the count from 1 to 0.
        RigidBody loose(scene.createEntity("Loose"), &world);
        ASSERT_TRUE(loose.createSphere(1.0f));
        EXPECT_EQ(world.dynamicsWorld().getNumCollisionObjects(), 1);
    }
    EXPECT_EQ(world.dynamicsWorld().getNumCollisionObjects(), 0);
}

TEST(PhysicsWorldLifetime, SceneDestroyedFirstTakesItsBodiesOut) {
    auto scene = std::make_unique<Scene>();
    PhysicsWorld world(1.0f / 60.0f, *scene);
    ASSERT_TRUE(scene->createEntity("Ball").addComponent<RigidBody>(&world)->createSphere(1.0f));
    // Destroying the scene removes its bodies while the world stays alive.
    scene.reset();
    EXPECT_EQ(world.dynamicsWorld().getNumCollisionObjects(), 0);
    // The world's destruction must not reach for the gone scene.
}

TEST(PhysicsWorldLifetime, BadFixedStepBecomesZero) {
    Scene scene;
    LogCapture log;
    // A NaN step is replaced by 0 and logged once.
    PhysicsWorld world(nan, scene);
    EXPECT_EQ(world.getFixedStepS(), 0.0f);
    EXPECT_EQ(log.count(spdlog::level::err), 1);
    // Stepping with a zero fixed step is called to show that it still runs.
    world.fixedStep();
}

} // namespace
} // namespace ilx
