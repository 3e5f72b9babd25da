#include "engine/scene/LogCapture.h"
#include "engine/scene/SceneWorldsFixture.h"

#include <box2d/b2_body.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ilx {
namespace {

using test::LogCapture;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

class PhysicsWorld2DTest : public test::SceneWorldsFixture {
protected:
    std::vector<std::string> namesNear(float x, float z, float radius = 0.1f) {
        std::vector<std::string> names;
        for (const Entity& e : world2d.queryOverlap({x, z}, radius))
            names.push_back(e.getName());
        return names;
    }

    // An entity whose collider collides with every other such collider and records its contacts.
    Entity createBumper(const std::string& name, const glm::vec3& position, std::vector<std::string>* journal) {
        Entity e = scene.createEntity(name);
        e.getComponent<Transform>()->setPosition(position);
        Collider2D* collider = e.addComponent<Collider2D>(&world2d);
        EXPECT_TRUE(collider->createCircle(0.5f, 1, 0xFFFF, 0));
        collider->beginContactCallbacks.push_back(
            [journal, name](Entity other) { journal->push_back(name + " began with " + other.getName()); });
        collider->endContactCallbacks.push_back(
            [journal, name](Entity other) { journal->push_back(name + " ended with " + other.getName()); });
        return e;
    }
};

TEST_F(PhysicsWorld2DTest, NoCollidersNoHits) {
    EXPECT_TRUE(world2d.queryOverlap({0.0f, 0.0f}, 0.1f).empty());
    fixedStep();
    EXPECT_TRUE(world2d.queryOverlap({0.0f, 0.0f}, 100.0f).empty());
}

// A pick of radius 0.1 finds a collider of radius 0.5 within 0.6 of its centre.
TEST_F(PhysicsWorld2DTest, QueryFindsTheRootWhereItsEntityMovedAfterTheNextStep) {
    Entity root = createPickable("RobotRoot", {0.0f, 0.0f, 0.0f});
    fixedStep();
    EXPECT_EQ(namesNear(0.0f, 0.0f), std::vector<std::string>{"RobotRoot"});

    root.getComponent<Transform>()->setPosition({4.0f, 1.0f, -2.0f});
    fixedStep();
    EXPECT_EQ(namesNear(4.55f, -2.0f), std::vector<std::string>{"RobotRoot"});
    EXPECT_EQ(namesNear(4.0f, -2.55f), std::vector<std::string>{"RobotRoot"});
    EXPECT_TRUE(namesNear(4.65f, -2.0f).empty());
    EXPECT_TRUE(namesNear(4.0f, -1.35f).empty());
    EXPECT_TRUE(namesNear(0.0f, 0.0f).empty());
    // The box query alone would report this corner; the exact circle test rejects it.
    EXPECT_TRUE(namesNear(4.0f + 0.45f, -2.0f + 0.45f).empty());
}

TEST_F(PhysicsWorld2DTest, NewCircleStartsWhereItsEntityIs) {
    createPickable("AvatarRoot", {-3.0f, 0.0f, 5.0f});
    EXPECT_EQ(namesNear(-3.0f, 5.0f), std::vector<std::string>{"AvatarRoot"});
    EXPECT_TRUE(namesNear(0.0f, 0.0f).empty());
}

TEST_F(PhysicsWorld2DTest, EntityWithIdZeroIsFound) {
    Entity first = createPickable("First", {1.0f, 0.0f, 1.0f});
    ASSERT_EQ(entity_id::toInteger(first.getId()), 0u);
    fixedStep();
    const std::vector<Entity> found = world2d.queryOverlap({1.0f, 1.0f}, 0.1f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], first);
}

TEST_F(PhysicsWorld2DTest, BadQueriesAreEmpty) {
    createPickable("Root", {0.0f, 0.0f, 0.0f});
    fixedStep();
    EXPECT_TRUE(world2d.queryOverlap({nan, 0.0f}, 0.1f).empty());
    EXPECT_TRUE(world2d.queryOverlap({0.0f, inf}, 0.1f).empty());
    EXPECT_TRUE(world2d.queryOverlap({0.0f, 0.0f}, nan).empty());
    EXPECT_TRUE(world2d.queryOverlap({0.0f, 0.0f}, inf).empty());
    EXPECT_TRUE(world2d.queryOverlap({0.0f, 0.0f}, -0.1f).empty());
    // A bad direction only turns the circle, which changes nothing for a circle.
    EXPECT_EQ(world2d.queryOverlap({0.0f, 0.0f}, 0.1f, {nan, 1.0f}).size(), 1u);
    EXPECT_EQ(world2d.queryOverlap({0.0f, 0.0f}, 0.0f).size(), 1u);
}

TEST_F(PhysicsWorld2DTest, BadRadiusIsRefusedAndTheOldBodyKept) {
    Entity root = createPickable("Root", {0.0f, 0.0f, 0.0f});
    Collider2D* collider = root.getComponent<Collider2D>();
    b2Body* body = collider->getBody();
    LogCapture log;
    for (float radius : {0.0f, -1.0f, nan, inf})
        EXPECT_FALSE(collider->createCircle(radius, 0, 0, 0)) << radius;
    EXPECT_EQ(log.count(spdlog::level::err), 4);
    EXPECT_EQ(collider->getBody(), body);
    EXPECT_EQ(world2d.world().GetBodyCount(), 1);

    EXPECT_TRUE(collider->createCircle(2.0f, 0, 0, 0));
    EXPECT_EQ(world2d.world().GetBodyCount(), 1);
    fixedStep();
    EXPECT_EQ(namesNear(2.05f, 0.0f), std::vector<std::string>{"Root"});
}

TEST_F(PhysicsWorld2DTest, BodiesStayWithTheirEntities) {
    Entity a = createPickable("A", {1.0f, 0.0f, 1.0f});
    a.getComponent<Transform>()->setEulerAngles({0.0f, 30.0f, 0.0f});
    for (int i = 0; i < 100; ++i)
        fixedStep();
    const b2Body* body = a.getComponent<Collider2D>()->getBody();
    EXPECT_FLOAT_EQ(body->GetPosition().x, 1.0f);
    EXPECT_FLOAT_EQ(body->GetPosition().y, 1.0f);
    EXPECT_NEAR(body->GetAngle(), 30.0f * 0.017453292f, 1e-6f);
}

TEST_F(PhysicsWorld2DTest, ContactsAreDeliveredAfterTheStepToBothSides) {
    std::vector<std::string> journal;
    Entity a = createBumper("A", {0.0f, 0.0f, 0.0f}, &journal);
    Entity b = createBumper("B", {5.0f, 0.0f, 0.0f}, &journal);
    fixedStep();
    EXPECT_TRUE(journal.empty());

    b.getComponent<Transform>()->setPosition({0.8f, 0.0f, 0.0f});
    fixedStep();
    EXPECT_EQ(journal, (std::vector<std::string>{"A began with B", "B began with A"}));
    // The solver pushed the two apart during the step; queries must still see the entities.
    EXPECT_EQ(a.getComponent<Collider2D>()->getBody()->GetPosition(), b2Vec2(0.0f, 0.0f));
    EXPECT_EQ(b.getComponent<Collider2D>()->getBody()->GetPosition(), b2Vec2(0.8f, 0.0f));
    EXPECT_EQ(namesNear(-0.55f, 0.0f), std::vector<std::string>{"A"});

    journal.clear();
    b.getComponent<Transform>()->setPosition({5.0f, 0.0f, 0.0f});
    fixedStep();
    EXPECT_EQ(journal, (std::vector<std::string>{"A ended with B", "B ended with A"}));
}

// Bodies whose filter lets them touch nothing are not solved (kept asleep); every other one is.
TEST_F(PhysicsWorld2DTest, OnlyBodiesThatCanTouchSomethingAreSolved) {
    struct Case {
        std::uint16_t category, mask;
        std::int16_t group;
        bool solved;
    };
    const Case cases[] = {
        {0, 0, 0, false},      {1, 0, 0, false},     {0, 0xFFFF, 0, false}, {0, 0, -1, false},
        {1, 0xFFFF, 0, true},  {0, 0, 1, true},      {1, 1, -1, true},
    };
    for (const Case& c : cases) {
        Entity e = scene.createEntity();
        ASSERT_TRUE(e.addComponent<Collider2D>(&world2d)->createCircle(0.5f, c.category, c.mask, c.group));
        fixedStep();
        EXPECT_EQ(e.getComponent<Collider2D>()->getBody()->IsAwake(), c.solved)
            << "category " << c.category << " mask " << c.mask << " group " << c.group;
        e.destroy();
        scene.update();
    }
}

// A sleeping body still follows its entity for queries, and one given a colliding filter
// afterwards is solved again and reports its contacts.
TEST_F(PhysicsWorld2DTest, UnsolvedBodyFollowsItsEntityAndWakesWhenItCanCollide) {
    std::vector<std::string> journal;
    Entity root = createPickable("Root", {0.0f, 0.0f, 0.0f});
    createBumper("Bumper", {3.0f, 0.0f, 0.0f}, &journal);
    fixedStep();
    root.getComponent<Transform>()->setPosition({2.4f, 0.0f, 0.0f});
    fixedStep();
    EXPECT_EQ(namesNear(1.85f, 0.0f), std::vector<std::string>{"Root"});
    EXPECT_TRUE(journal.empty());

    b2Fixture* fixture = root.getComponent<Collider2D>()->getBody()->GetFixtureList();
    b2Filter filter = fixture->GetFilterData();
    filter.categoryBits = 1;
    filter.maskBits = 0xFFFF;
    fixture->SetFilterData(filter);
    // Box2D pairs refiltered fixtures at the end of a step and reports the contact in the next.
    fixedStep();
    fixedStep();
    EXPECT_TRUE(root.getComponent<Collider2D>()->getBody()->IsAwake());
    EXPECT_EQ(journal, std::vector<std::string>{"Bumper began with Root"});
}

// Box2D aborts when a body is created or destroyed while it steps; the callbacks run after
// the step, so they may do both.
TEST_F(PhysicsWorld2DTest, CallbacksMayDestroyAndCreateBodies) {
    std::vector<std::string> journal;
    Entity a = createBumper("A", {0.0f, 0.0f, 0.0f}, &journal);
    Entity b = createBumper("B", {5.0f, 0.0f, 0.0f}, &journal);
    Entity spawned;
    a.getComponent<Collider2D>()->beginContactCallbacks.push_back([&](Entity other) {
        other.removeComponent<Collider2D>();
        spawned = createPickable("Spawned", {9.0f, 0.0f, 9.0f});
    });
    b.getComponent<Transform>()->setPosition({0.5f, 0.0f, 0.0f});
    fixedStep();
    // A's callbacks ran (B's collider gone after the second); B has no collider any more, so
    // its side is skipped.
    EXPECT_EQ(journal, std::vector<std::string>{"A began with B"});
    EXPECT_FALSE(b.hasComponent<Collider2D>());
    EXPECT_EQ(namesNear(9.0f, 9.0f), std::vector<std::string>{"Spawned"});

    // B's body went while touching A: the end of that contact reaches A after the next step.
    journal.clear();
    fixedStep();
    EXPECT_EQ(journal, std::vector<std::string>{"A ended with B"});
}

TEST_F(PhysicsWorld2DTest, CallbacksRunOverACopyOfTheirList) {
    std::vector<std::string> journal;
    Entity a = createBumper("A", {0.0f, 0.0f, 0.0f}, &journal);
    createBumper("B", {5.0f, 0.0f, 0.0f}, &journal);
    Collider2D* collider = a.getComponent<Collider2D>();
    collider->beginContactCallbacks.insert(collider->beginContactCallbacks.begin(), [&](Entity) {
        // Grows the list (which may reallocate it) and destroys its own entity.
        a.getComponent<Collider2D>()->beginContactCallbacks.push_back([&](Entity) { journal.push_back("late"); });
        Entity self = a;
        self.destroy();
    });
    scene.findEntity("B").getComponent<Transform>()->setPosition({0.5f, 0.0f, 0.0f});
    fixedStep();
    // A is marked for destruction (its name released) but still there: B hears of it.
    EXPECT_EQ(journal, (std::vector<std::string>{"A began with B", "B began with "}));
    EXPECT_FALSE(a.isValid());
}

TEST_F(PhysicsWorld2DTest, EventsOfGoneEntitiesAreSkipped) {
    std::vector<std::string> journal;
    Entity a = createBumper("A", {0.0f, 0.0f, 0.0f}, &journal);
    Entity b = createBumper("B", {0.5f, 0.0f, 0.0f}, &journal);
    fixedStep();
    journal.clear();
    Entity gone = b;
    gone.destroy();
    fixedStep(); // B is destroyed at the end of this step; its end event is queued
    fixedStep();
    EXPECT_EQ(journal, std::vector<std::string>{"A ended with "});
    (void)a;
}

TEST_F(PhysicsWorld2DTest, NonFinitePoseLeavesTheBodyInPlace) {
    Entity parent = scene.createEntity("Parent");
    Entity root = createPickable("Root", {2.0f, 0.0f, 2.0f});
    root.getComponent<Transform>()->setParent(parent);
    fixedStep();
    parent.getComponent<Transform>()->setScale({3e38f, 3e38f, 3e38f});
    ASSERT_FALSE(std::isfinite(root.getComponent<Transform>()->getPosition().x));
    fixedStep();
    EXPECT_EQ(namesNear(2.0f, 2.0f), std::vector<std::string>{"Root"});
}

TEST(PhysicsWorld2DLifetime, WorldDestroyedFirstDetachesItsColliders) {
    Scene scene;
    Entity root = scene.createEntity("Root");
    {
        PhysicsWorld2D world(scene, 1.0f / 60.0f);
        ASSERT_TRUE(root.addComponent<Collider2D>(&world)->createCircle(0.5f, 0, 0, 0));
    }
    EXPECT_EQ(root.getComponent<Collider2D>()->getWorld(), nullptr);
    EXPECT_EQ(root.getComponent<Collider2D>()->getBody(), nullptr);
    root.removeComponent<Collider2D>(); // must not touch the freed world
    root.addComponent<Collider2D>(nullptr);
    EXPECT_FALSE(root.getComponent<Collider2D>()->createCircle(0.5f, 0, 0, 0));
}

// A collider that has no body yet (none created, or its circle refused) points to the world
// all the same; the world's end must reach it, or a later circle would be made in freed memory.
TEST(PhysicsWorld2DLifetime, WorldDestroyedFirstDetachesCollidersWithoutABody) {
    Scene scene;
    Entity root = scene.createEntity("Root");
    Entity refused = scene.createEntity("Refused");
    {
        PhysicsWorld2D world(scene, 1.0f / 60.0f);
        root.addComponent<Collider2D>(&world);
        LogCapture log;
        EXPECT_FALSE(refused.addComponent<Collider2D>(&world)->createCircle(-1.0f, 0, 0, 0));
    }
    for (const Entity& e : {root, refused}) {
        Collider2D* collider = e.getComponent<Collider2D>();
        ASSERT_EQ(collider->getWorld(), nullptr) << e.getName();
        LogCapture log;
        EXPECT_FALSE(collider->createCircle(0.5f, 0, 0, 0)) << e.getName();
        EXPECT_EQ(log.count(spdlog::level::err), 1) << e.getName();
    }
}

TEST(PhysicsWorld2DLifetime, ColliderEndingWithoutItsRemovalHookTakesItsBodyOut) {
    Scene scene;
    PhysicsWorld2D world(scene, 1.0f / 60.0f);
    {
        Collider2D loose(scene.createEntity("Loose"), &world);
        ASSERT_TRUE(loose.createCircle(0.5f, 0, 0, 0));
        EXPECT_EQ(world.world().GetBodyCount(), 1);
    }
    EXPECT_EQ(world.world().GetBodyCount(), 0);
}

TEST(PhysicsWorld2DLifetime, SceneDestroyedFirstTakesItsBodiesOut) {
    auto scene = std::make_unique<Scene>();
    PhysicsWorld2D world(*scene, 1.0f / 60.0f);
    std::vector<std::string> journal;
    for (float x : {0.0f, 0.5f}) {
        Entity e = scene->createEntity("Bumper");
        e.getComponent<Transform>()->setPosition({x, 0.0f, 0.0f});
        Collider2D* collider = e.addComponent<Collider2D>(&world);
        ASSERT_TRUE(collider->createCircle(0.5f, 1, 0xFFFF, 0));
        collider->endContactCallbacks.push_back([&journal](Entity) { journal.push_back("ended"); });
    }
    world.fixedStep();
    scene.reset();
    EXPECT_EQ(world.world().GetBodyCount(), 0);
    EXPECT_TRUE(journal.empty());
    // The world's destruction must not reach for the gone scene.
}

TEST(PhysicsWorld2DLifetime, ColliderOfAnotherScenesWorldIsRefused) {
    Scene scene;
    Scene other;
    PhysicsWorld2D world(other, 1.0f / 60.0f);
    LogCapture log;
    Collider2D* collider = scene.createEntity("Root").addComponent<Collider2D>(&world);
    EXPECT_EQ(collider->getWorld(), nullptr);
    EXPECT_FALSE(collider->createCircle(0.5f, 0, 0, 0));
    EXPECT_EQ(world.world().GetBodyCount(), 0);
    EXPECT_EQ(log.count(spdlog::level::err), 2);
}

} // namespace
} // namespace ilx
