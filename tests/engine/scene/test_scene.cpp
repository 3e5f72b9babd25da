/*
 * Tests the Scene and Entity layer above the registry: creation with default flags, a Transform
 * and a unique name, name clashes settled with a counter read through the static
 * Scene::peekNameCounter, destruction deferred to Scene::update, and the hooks of Component
 * subclasses. An Entity is a handle made of a scene pointer and an id. It is copied freely, and a
 * copy keeps the old id after destroy() resets the handle it was called on. LogCapture records
 * spdlog output so that warnings and errors can be counted. Probe appends to a journal owned by
 * each test; the journal is declared before the scene because the scene's destruction still runs
 * the hooks.
 */
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include "engine/scene/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ilx {
namespace {

using test::LogCapture;

// Records its hooks in a shared journal.
class Probe : public Component {
public:
    // The owner comes first: tests call addComponent<Probe> with only the journal and the tag, so
    // addComponent supplies the owning entity.
    Probe(Entity owner, std::vector<std::string>* journal, std::string tag)
        : Component(owner), journal_(journal), tag_(std::move(tag)) {}

protected:
    // Called once when the component is attached; AddingAComponentTwiceKeepsTheFirstWithAWarning
    // relies on it not firing for a refused second add.
    void _onAdded() override { journal_->push_back("added " + tag_); }
    void _onRemoved() override {
        // The entity is still whole while the hook runs.
        journal_->push_back("removed " + tag_ + (entity.hasComponent<Probe>() ? "" : " (already gone)"));
    }

private:
    // Not owned: the test's vector has to outlive every Probe that writes to it.
    std::vector<std::string>* journal_;
    std::string tag_;
};

TEST(Scene, NewEntityHasBothFlagsATransformAndItsName) {
    Scene scene;
    Entity e = scene.createEntity("Robot");
    ASSERT_TRUE(e.isValid());
    EXPECT_TRUE(e.hasComponent<Entity::EnableFlag>());
    EXPECT_TRUE(e.hasComponent<Entity::VisibleFlag>());
    EXPECT_FALSE(e.hasComponent<Entity::DestroyFlag>());
    EXPECT_NE(e.getComponent<Transform>(), nullptr);
    EXPECT_EQ(e.getName(), "Robot");
    // findEntity returns a handle equal to the one createEntity gave.
    EXPECT_EQ(scene.findEntity("Robot"), e);

    // Lookup is case sensitive: "robot" misses "Robot", and a miss is still a handle bound to this
    // scene, with the null id.
    const Entity missing = scene.findEntity("robot");
    EXPECT_EQ(missing.getScene(), &scene);
    EXPECT_EQ(missing.getId(), nullEntityId);
    EXPECT_FALSE(missing.isValid());
}

TEST(Scene, DuplicateNameGetsTheCounterValueAndOneWarning) {
    Scene scene;
    LogCapture log;
    scene.createEntity("Box");
    // The counter value n read before the clash is the suffix the second "Box" gets, and the
    // counter then moves to n + 1.
    const std::uint64_t n = Scene::peekNameCounter();
    Entity second = scene.createEntity("Box");
    EXPECT_EQ(second.getName(), "Box" + std::to_string(n));
    EXPECT_EQ(log.count(spdlog::level::warn), 1);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Duplicate entity name Box, replace with Box" + std::to_string(n)));
    EXPECT_EQ(Scene::peekNameCounter(), n + 1);
}

TEST(Scene, TakenSuffixedNameCountsOnUntilFree) {
    Scene scene;
    const std::uint64_t n = Scene::peekNameCounter();
    scene.createEntity("Box");
    scene.createEntity("Box" + std::to_string(n));
    // Takes the automatic name that the counter will reach at n + 2 ahead of time.
    scene.createEntity("EntityAutoName#" + std::to_string(n + 2));
    // "Box" + n is taken by a user's entity: the counter moves on instead of reusing the name.
    Entity third = scene.createEntity("Box");
    // Trace: "Box" is taken and "Box" + n is taken, so n is spent and "Box" + (n + 1) is free.
    EXPECT_EQ(third.getName(), "Box" + std::to_string(n + 1));
    // The counter is at n + 2 now, and "EntityAutoName#" + (n + 2) is taken as well.
    Entity automatic = scene.createEntity("");
    // The counter is at n + 2 and that automatic name is taken, so n + 2 is spent and n + 3 is
    // used.
    EXPECT_EQ(automatic.getName(), "EntityAutoName#" + std::to_string(n + 3));
    EXPECT_EQ(scene.findEntity(third.getName()), third);
}

TEST(Scene, EmptyNamesBecomeDistinctAutomaticNames) {
    Scene scene;
    LogCapture log;
    const std::string a = scene.createEntity().getName();
    const std::string b = scene.createEntity("").getName();
    // rfind with position 0 can only match at the start, so this checks the prefix.
    EXPECT_EQ(a.rfind("EntityAutoName#", 0), 0u);
    EXPECT_EQ(b.rfind("EntityAutoName#", 0), 0u);
    EXPECT_NE(a, b);
    // Automatic names are not reported as duplicates.
    EXPECT_EQ(log.count(spdlog::level::warn), 0);
}

TEST(Scene, DestroyedNameIsFreeAtOnceAndTheEntityGoesAtTheUpdate) {
    Scene scene;
    LogCapture log;
    Entity first = scene.createEntity("Box");
    const Entity kept = first;
    first.destroy();
    EXPECT_EQ(first.getId(), nullEntityId);
    EXPECT_TRUE(kept.isValid()); // until the next update
    // The name is released when destroy is called, so the copy, which is still valid, already
    // reads as empty.
    EXPECT_EQ(kept.getName(), "");

    Entity second = scene.createEntity("Box");
    // The name is free again, so it is reused as is, with no suffix and no warning.
    EXPECT_EQ(second.getName(), "Box");
    EXPECT_EQ(log.count(spdlog::level::warn), 0);

    scene.update();
    EXPECT_FALSE(kept.isValid());
    EXPECT_TRUE(second.isValid());
    EXPECT_EQ(scene.findEntity("Box"), second);
}

TEST(Scene, DestroyAgainOnAFlaggedEntityDoesNotReleaseTheNameOfItsSuccessor) {
    Scene scene;
    Entity first = scene.createEntity("Avatar");
    Entity copy = first;
    first.destroy();
    Entity successor = scene.createEntity("Avatar");
    // copy still holds the first entity's id, which is now flagged. Destroying it again must leave
    // the successor's name and flags alone.
    copy.destroy();
    EXPECT_EQ(copy.getId(), nullEntityId);
    EXPECT_EQ(scene.findEntity("Avatar"), successor);
    EXPECT_EQ(successor.getName(), "Avatar");
    scene.update();
    EXPECT_TRUE(successor.isValid());
    EXPECT_FALSE(successor.hasComponent<Entity::DestroyFlag>());
}

TEST(Scene, EntityFlaggedWithoutDestroyReleasesItsNameAtTheUpdate) {
    Scene scene;
    Entity e = scene.createEntity("Marked");
    // Adding the flag directly skips destroy(), so the name is only released when update removes
    // the entity.
    e.addComponent<Entity::DestroyFlag>();
    scene.update();
    EXPECT_FALSE(e.isValid());
    EXPECT_EQ(scene.findEntity("Marked").getId(), nullEntityId);
    EXPECT_EQ(scene.createEntity("Marked").getName(), "Marked");
}

TEST(Scene, DestroyTakesTheDescendantsAndLeavesTheParentsChildList) {
    Scene scene;
    Entity world = scene.createEntity("World");
    Entity avatar = scene.createEntity("Avatar");
    Entity hips = scene.createEntity("Hips");
    Entity spine = scene.createEntity("Spine");
    Entity leg = scene.createEntity("Leg");
    Entity other = scene.createEntity("Other");
    avatar.getComponent<Transform>()->setParent(world);
    other.getComponent<Transform>()->setParent(world);
    hips.getComponent<Transform>()->setParent(avatar);
    spine.getComponent<Transform>()->setParent(hips);
    leg.getComponent<Transform>()->setParent(hips);

    Entity toDestroy = avatar;
    // Destroying the avatar also takes hips, spine and leg, the whole subtree under it.
    toDestroy.destroy();
    // Names go at once, the parent no longer lists the avatar.
    for (const char* name : {"Avatar", "Hips", "Spine", "Leg"})
        EXPECT_EQ(scene.findEntity(name).getId(), nullEntityId) << name;
    // The parent's child list is updated at once, before the update removes anything.
    EXPECT_EQ(world.getComponent<Transform>()->getChildren(), std::vector<Entity>{other});

    scene.update();
    for (const Entity& e : {avatar, hips, spine, leg})
        EXPECT_FALSE(e.isValid());
    EXPECT_TRUE(world.isValid());
    EXPECT_TRUE(other.isValid());
    // Six entities minus the four destroyed leaves world and other.
    EXPECT_EQ(scene.entityCount(), 2u);
}

TEST(Scene, UpdateDestroysInReverseOrderOfFlagging) {
    std::vector<std::string> journal; // outlives the scene, whose destruction runs the hooks
    Scene scene;
    std::vector<Entity> entities;
    for (const char* tag : {"a", "b", "c"}) {
        entities.push_back(scene.createEntity(tag));
        entities.back().addComponent<Probe>(&journal, tag);
    }
    // Drops the "added" entries, so only the order of removals is compared.
    journal.clear();
    for (Entity e : {entities[1], entities[0], entities[2]})
        e.destroy();
    scene.update();
    // Flagged in the order b, a, c and removed as c, a, b: the last one flagged goes first.
    EXPECT_EQ(journal, (std::vector<std::string>{"removed c", "removed a", "removed b"}));
}

TEST(Scene, AddingAComponentTwiceKeepsTheFirstWithAWarning) {
    std::vector<std::string> journal; // outlives the scene, whose destruction runs the hooks
    Scene scene;
    LogCapture log;
    Entity e = scene.createEntity("Probed");
    Probe* first = e.addComponent<Probe>(&journal, "first");
    Probe* second = e.addComponent<Probe>(&journal, "second");
    EXPECT_EQ(first, second);
    // There is no "added second" entry: the hook runs only for the component that is kept.
    EXPECT_EQ(journal, std::vector<std::string>{"added first"});
    EXPECT_EQ(log.count(spdlog::level::warn), 1);
    // The warning is checked in two parts, leaving the printed type name between them unchecked.
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Entity Probed already has a "));
    EXPECT_TRUE(log.contains(spdlog::level::warn, "Probe; the existing one is kept"));
}

// The removal hook must run however the component ends, the entity still whole.
TEST(Scene, RemovalHookRunsOnEveryPath) {
    using Path = std::function<void(std::unique_ptr<Scene>&, Entity)>;
    const std::vector<std::pair<const char*, Path>> paths = {
        {"removeComponent", [](std::unique_ptr<Scene>&, Entity e) { e.removeComponent<Probe>(); }},
        {"update", [](std::unique_ptr<Scene>& s, Entity e) { e.destroy(); s->update(); }},
        {"clear", [](std::unique_ptr<Scene>& s, Entity) { s->clear(); }},
        {"scene destruction", [](std::unique_ptr<Scene>& s, Entity) { s.reset(); }},
    };
    // Each path gets a fresh scene and journal.
    for (const auto& [name, path] : paths) {
        std::vector<std::string> journal;
        // Held by unique_ptr so that a path can destroy the scene through reset.
        auto scene = std::make_unique<Scene>();
        Entity e = scene->createEntity("Probed");
        e.addComponent<Probe>(&journal, "p");
        path(scene, e);
        // Exactly one removal entry per path: no path may skip the hook or run it twice.
        EXPECT_EQ(journal, (std::vector<std::string>{"added p", "removed p"})) << name;
    }
}

TEST(Scene, RemoveComponentOfAnAbsentTypeDoesNothing) {
    std::vector<std::string> journal; // outlives the scene, whose destruction runs the hooks
    Scene scene;
    Entity e = scene.createEntity("Plain");
    e.removeComponent<Probe>();
    // Removing a type the entity lacks runs no hook and leaves the rest, such as its Transform, in
    // place.
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(e.hasComponent<Transform>());
}

TEST(Scene, ClearKeepsOldHandlesInvalidForTheNewEntities) {
    Scene scene;
    std::vector<Entity> before;
    for (int i = 0; i < 4; ++i)
        before.push_back(scene.createEntity("E" + std::to_string(i)));
    scene.clear();
    EXPECT_EQ(scene.entityCount(), 0u);
    EXPECT_EQ(scene.findEntity("E0").getId(), nullEntityId);

    std::vector<Entity> after;
    for (int i = 0; i < 4; ++i)
        after.push_back(scene.createEntity("E" + std::to_string(i)));
    for (const Entity& old : before) {
        EXPECT_FALSE(old.isValid());
        // A stale handle also reads no components of the new entity in its slot.
        EXPECT_EQ(old.getComponent<Transform>(), nullptr);
    }
    // The same names and slots, but not the same entities.
    EXPECT_EQ(after[0].getName(), "E0");
    // Same slot index after clear, but a different version, so the handles compare unequal.
    EXPECT_EQ(entity_id::indexOf(after[0].getId()), entity_id::indexOf(before[0].getId()));
    EXPECT_NE(after[0], before[0]);
}

TEST(Scene, NoFreeSlotGivesAnInvalidHandleAndAnError) {
    // The constructor argument limits the scene to two entities here.
    Scene scene(2);
    LogCapture log;
    EXPECT_TRUE(scene.createEntity("a").isValid());
    EXPECT_TRUE(scene.createEntity("b").isValid());
    const Entity third = scene.createEntity("c");
    EXPECT_FALSE(third.isValid());
    EXPECT_EQ(third.getScene(), &scene);
    // Running out of slots logs exactly one error.
    EXPECT_EQ(log.count(spdlog::level::err), 1);
    // The failed name is not registered, so a later entity can take it.
    EXPECT_EQ(scene.findEntity("c").getId(), nullEntityId);
}

TEST(Entity, InvalidHandlesDoNothing) {
    std::vector<std::string> journal; // outlives the scene, whose destruction runs the hooks
    Scene scene;
    Entity destroyed = scene.createEntity("Gone");
    const Entity stale = destroyed;
    destroyed.destroy();
    scene.update();

    // Three kinds of invalid handle: default constructed, this scene with the null id, and the
    // stale id of an entity removed by the update.
    for (Entity e : {Entity(), Entity(&scene, nullEntityId), stale}) {
        EXPECT_FALSE(e.isValid());
        EXPECT_EQ(e.getName(), "");
        EXPECT_EQ(e.addComponent<Probe>(&journal, "x"), nullptr);
        EXPECT_EQ(e.getComponent<Transform>(), nullptr);
        EXPECT_FALSE(e.hasComponent<Transform>());
        e.removeComponent<Transform>();
        // Every call on an invalid handle, destroy included, does nothing: no hook runs and the
        // entity count stays at 0.
        e.destroy();
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(scene.entityCount(), 0u);
}

TEST(Scene, ViewVisitsOnlyEntitiesWithEveryComponent) {
    std::vector<std::string> journal; // outlives the scene, whose destruction runs the hooks
    Scene scene;
    Entity a = scene.createEntity("a");
    Entity b = scene.createEntity("b");
    scene.createEntity("c");
    a.addComponent<Probe>(&journal, "a");
    b.addComponent<Probe>(&journal, "b");
    // Without VisibleFlag, b drops out of a view that needs all three types.
    b.removeComponent<Entity::VisibleFlag>();

    std::vector<std::string> visited;
    scene.view<Probe, Entity::EnableFlag, Entity::VisibleFlag>().each(
        [&](EntityId id, Probe&, Entity::EnableFlag&, Entity::VisibleFlag&) {
            // Rebuilds a handle from the raw id in order to read the name.
            visited.push_back(Entity(&scene, id).getName());
        });
    EXPECT_EQ(visited, std::vector<std::string>{"a"});
}

} // namespace
} // namespace ilx
