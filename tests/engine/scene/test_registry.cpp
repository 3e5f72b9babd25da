/*
 * Exercises the entity registry through its public calls: packing an id into an index and a
 * version, creating and reusing slots, per-type component storage, construction and removal
 * signals, and views over several types. Each test builds its own Registry, so no state carries
 * from one test to the next. The component types are minimal: a float, a string that has to
 * survive being moved when a hole is filled, and an empty tag. Signal tests connect their
 * listeners through storage<T>() before acting, because a listener only sees events that happen
 * after it is connected.
 */
#include "engine/src/scene/Registry.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace ilx {
namespace {

struct Mass {
    float kg = 0.0f;
};
struct Label {
    std::string text; // not trivially movable: checks the move on removal
};
// Empty type: TagsAreStoredWithoutData checks that it can be added, queried and removed like any
// other component.
struct Marker {};

// Worked example: index 0xABCDE fills the low 20 bits and version 0x123 the top 12, giving
// 0x123ABCDE. The null id is all ones, so its index is 0xFFFFF, the same value as maxIndexCount.
TEST(EntityId, SplitsIntoTwentyBitsOfIndexAndTwelveOfVersion) {
    const EntityId id = entity_id::make(0xABCDE, 0x123);
    EXPECT_EQ(entity_id::toInteger(id), 0x123ABCDEu);
    EXPECT_EQ(entity_id::indexOf(id), 0xABCDEu);
    EXPECT_EQ(entity_id::versionOf(id), 0x123u);
    EXPECT_EQ(entity_id::toInteger(nullEntityId), 0xFFFFFFFFu);
    EXPECT_EQ(entity_id::indexOf(nullEntityId), entity_id::maxIndexCount);
}

TEST(Registry, ReusedSlotGetsANewVersionAndOldHandlesStayInvalid) {
    Registry registry;
    const EntityId first = registry.create();
    registry.emplace<Mass>(first, 5.0f);
    registry.destroy(first);
    EXPECT_FALSE(registry.valid(first));

    const EntityId second = registry.create();
    EXPECT_EQ(entity_id::indexOf(second), entity_id::indexOf(first));
    // Destroying bumps the slot's version, so the new entity differs from the stale handle only in
    // its top 12 bits.
    EXPECT_EQ(entity_id::versionOf(second), entity_id::versionOf(first) + 1);
    EXPECT_TRUE(registry.valid(second));
    EXPECT_FALSE(registry.valid(first));

    // The stale handle must not reach the new occupant's components.
    registry.emplace<Mass>(second, 7.0f);
    EXPECT_EQ(registry.tryGet<Mass>(first), nullptr);
    EXPECT_FALSE(registry.storage<Mass>().contains(first));
    // Emplacing through a stale handle gives nullptr and leaves the new occupant's Mass at 7.
    EXPECT_EQ(registry.emplace<Mass>(first, 1.0f), nullptr);
    EXPECT_EQ(registry.tryGet<Mass>(second)->kg, 7.0f);
}

// Registry(1) allows a single slot, so every create in this test reuses index 0.
TEST(Registry, SlotWhoseVersionWouldWrapIsRetired) {
    Registry registry(1);
    const EntityId generationZero = registry.create();
    registry.destroy(generationZero);
    // versionMask is 0xFFF, so this runs 4095 create/destroy rounds, and each round must hand out
    // the next version.
    for (std::uint32_t version = 1; version <= entity_id::versionMask; ++version) {
        const EntityId id = registry.create();
        ASSERT_EQ(entity_id::versionOf(id), version);
        registry.destroy(id);
    }
    // Version 4095 was the last: reusing the slot would bring back version 0.
    EXPECT_EQ(registry.create(), nullEntityId);
    // generationZero has version 0. If the slot wrapped back to version 0, this old handle would
    // match a live entity again.
    EXPECT_FALSE(registry.valid(generationZero));

    // Clearing does not bring a retired slot back either.
    registry.clear();
    // The only slot is retired, so the registry can no longer create anything at all.
    EXPECT_EQ(registry.create(), nullEntityId);
}

TEST(Registry, ExhaustedSlotsGiveTheNullIdUntilOneIsFreed) {
    Registry registry(3);
    std::vector<EntityId> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(registry.create());
    // All three slots are alive, so creation gives the null id instead of going past the limit.
    EXPECT_EQ(registry.create(), nullEntityId);
    EXPECT_EQ(registry.aliveCount(), 3u);

    registry.destroy(ids[1]);
    const EntityId again = registry.create();
    EXPECT_NE(again, nullEntityId);
    // The freed middle slot is the one handed out next.
    EXPECT_EQ(entity_id::indexOf(again), entity_id::indexOf(ids[1]));
}

TEST(Registry, NeverHandsOutTheNullIndex) {
    // Index 0xFFFFF with version 0xFFF would be the null id: 0xFFFFF slots (0 to 0xFFFFE) exist.
    Registry registry(0xFFFFFFFFu);
    EntityId last = nullEntityId;
    // Creates 0xFFFFF entities with indices 0 through 0xFFFFE. The constructor argument is far
    // above that, so the id layout is what stops creation here.
    for (std::uint32_t i = 0; i < entity_id::maxIndexCount; ++i) {
        last = registry.create();
        ASSERT_NE(last, nullEntityId) << i;
    }
    EXPECT_EQ(entity_id::indexOf(last), 0xFFFFEu);
    // Index 0xFFFFF is never given out, so the next creation fails.
    EXPECT_EQ(registry.create(), nullEntityId);
}

// Each address is taken right after emplace and checked again after all 10000 insertions, so
// growing the storage must not relocate components.
TEST(Registry, AddingComponentsNeverMovesExistingOnes) {
    Registry registry;
    std::vector<EntityId> ids;
    std::vector<const Label*> addresses;
    for (int i = 0; i < 10000; ++i) {
        ids.push_back(registry.create());
        addresses.push_back(registry.emplace<Label>(ids.back(), "label " + std::to_string(i)));
    }
    for (int i = 0; i < 10000; ++i) {
        // Both the pointer and the string are checked: a moved-from string at the old address
        // would fail the second check.
        ASSERT_EQ(registry.tryGet<Label>(ids[i]), addresses[i]) << i;
        ASSERT_EQ(addresses[i]->text, "label " + std::to_string(i));
    }
}

TEST(Registry, RemovalKeepsEveryOtherComponentIntact) {
    Registry registry;
    std::vector<EntityId> ids;
    for (int i = 0; i < 2000; ++i) {
        ids.push_back(registry.create());
        registry.emplace<Label>(ids.back(), std::to_string(i));
    }
    // Remove every third, from the middle outwards, so holes are filled from the end.
    for (int i = 0; i < 2000; i += 3)
        registry.remove<Label>(ids[i]);
    // i = 0, 3, …, 1998 is 1998 / 3 + 1 = 667 removals, leaving 1333 labels.
    EXPECT_EQ(registry.storage<Label>().size(), 2000u - 667u);
    for (int i = 0; i < 2000; ++i) {
        const Label* label = registry.tryGet<Label>(ids[i]);
        if (i % 3 == 0)
            EXPECT_EQ(label, nullptr) << i;
        else
            ASSERT_TRUE(label && label->text == std::to_string(i)) << i;
    }
}

// A second emplace ignores its argument: kg stays 1.0 and the storage still holds one element.
TEST(Registry, EmplacingAgainReturnsTheExistingComponent) {
    Registry registry;
    const EntityId id = registry.create();
    Mass* first = registry.emplace<Mass>(id, 1.0f);
    Mass* second = registry.emplace<Mass>(id, 2.0f);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->kg, 1.0f);
    EXPECT_EQ(registry.storage<Mass>().size(), 1u);
}

TEST(Registry, TagsAreStoredWithoutData) {
    Registry registry;
    const EntityId a = registry.create();
    const EntityId b = registry.create();
    registry.emplace<Marker>(a);
    EXPECT_TRUE(registry.has<Marker>(a));
    EXPECT_FALSE(registry.has<Marker>(b));
    registry.remove<Marker>(a);
    EXPECT_FALSE(registry.has<Marker>(a));
    // After removing the only tag, the Marker storage is empty rather than holding a leftover
    // entry.
    EXPECT_TRUE(registry.storage<Marker>().empty());
}

// Every path that ends a component emits its removal signal first, while it can still be read.
TEST(Registry, RemovalSignalRunsOnEveryPathWithTheComponentStillInPlace) {
    using Path = std::function<void(Registry&, EntityId)>;
    // Each path runs against a fresh registry, so a listener from one path never sees another
    // path's events.
    const std::vector<std::pair<const char*, Path>> paths = {
        {"remove", [](Registry& r, EntityId id) { r.remove<Mass>(id); }},
        {"destroy", [](Registry& r, EntityId id) { r.destroy(id); }},
        {"clear", [](Registry& r, EntityId) { r.clear(); }},
    };
    for (const auto& [name, path] : paths) {
        std::vector<float> seen;
        Registry registry;
        auto& masses = registry.storage<Mass>();
        // The listener reads kg through tryGet, which only works if the signal fires before the
        // component leaves storage.
        masses.onDestroy().connect([&](EntityId id) { seen.push_back(masses.tryGet(id)->kg); });
        const EntityId id = registry.create();
        registry.emplace<Mass>(id, 3.5f);
        path(registry, id);
        EXPECT_EQ(seen, std::vector<float>{3.5f}) << name;
        // The component is gone once the path returns, even though the signal ran while it was
        // still present.
        EXPECT_FALSE(masses.contains(id)) << name;
    }

    // The registry's destructor is the fourth path. seen lives outside the block so it can be
    // checked after the registry is gone.
    std::vector<float> seen;
    {
        Registry registry;
        auto& masses = registry.storage<Mass>();
        masses.onDestroy().connect([&](EntityId id) { seen.push_back(masses.tryGet(id)->kg); });
        registry.emplace<Mass>(registry.create(), 4.5f);
    }
    EXPECT_EQ(seen, std::vector<float>{4.5f}) << "registry destruction";
}

TEST(Registry, ConstructionSignalSeesTheNewComponent) {
    Registry registry;
    auto& masses = registry.storage<Mass>();
    float seen = 0.0f;
    // The construction signal fires only once the value is in storage, so the listener reads 9 and
    // not the default 0.
    masses.onConstruct().connect([&](EntityId id) { seen = masses.tryGet(id)->kg; });
    registry.emplace<Mass>(registry.create(), 9.0f);
    EXPECT_EQ(seen, 9.0f);
}

TEST(Registry, ListenerRemovingTheSameComponentAgainDoesNotRecurse) {
    Registry registry;
    auto& masses = registry.storage<Mass>();
    int calls = 0;
    masses.onDestroy().connect([&](EntityId id) {
        ++calls;
        // Removes the same component again from inside its own removal signal; calls must stay at
        // 1 and the component must still end up removed.
        registry.remove<Mass>(id);
    });
    const EntityId id = registry.create();
    registry.emplace<Mass>(id);
    registry.remove<Mass>(id);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(registry.has<Mass>(id));
}

TEST(Registry, NothingCanBeAddedToAnEntityBeingDestroyed) {
    Registry registry;
    auto& masses = registry.storage<Mass>();
    // Non-null sentinel: if the listener never ran, added would keep this value and the nullptr
    // check would fail.
    Label* added = reinterpret_cast<Label*>(1);
    // Runs while the entity is being destroyed, so this emplace must be refused.
    masses.onDestroy().connect([&](EntityId id) { added = registry.emplace<Label>(id, "late"); });
    const EntityId id = registry.create();
    registry.emplace<Mass>(id);
    registry.destroy(id);
    EXPECT_EQ(added, nullptr);
    EXPECT_TRUE(registry.storage<Label>().empty());
    EXPECT_EQ(registry.aliveCount(), 0u);
}

TEST(Registry, DisconnectedListenerIsNotCalled) {
    Registry registry;
    int calls = 0;
    auto& masses = registry.storage<Mass>();
    // connect returns a token, and disconnect needs that token to remove the listener.
    const std::size_t token = masses.onConstruct().connect([&](EntityId) { ++calls; });
    registry.emplace<Mass>(registry.create());
    masses.onConstruct().disconnect(token);
    registry.emplace<Mass>(registry.create());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(masses.onConstruct().empty());
}

TEST(RegistryView, WalksTheSmallestStorageInReverseOrder) {
    Registry registry;
    std::vector<EntityId> ids;
    for (int i = 0; i < 1000; ++i) {
        ids.push_back(registry.create());
        // Masses are stored in creation order, 0 to 999.
        registry.emplace<Mass>(ids.back(), float(i));
    }
    // Labels in another order than the masses: the visiting order tells which storage leads.
    for (int i : {500, 3, 999})
        registry.emplace<Label>(ids[i], std::to_string(i));

    auto view = registry.view<Mass, Label>();
    // The hint is the size of the smaller storage: 3 labels against 1000 masses.
    EXPECT_EQ(view.sizeHint(), 3u);
    std::vector<std::string> visited;
    view.each([&](EntityId id, Mass& mass, Label& label) {
        EXPECT_EQ(registry.tryGet<Mass>(id), &mass);
        EXPECT_EQ(std::to_string(int(mass.kg)), label.text);
        visited.push_back(label.text);
    });
    // Labels were added as 500, 3, 999. Walking the label storage from its end gives 999, 3, 500,
    // which shows both which storage leads and the direction of the walk.
    EXPECT_EQ(visited, (std::vector<std::string>{"999", "3", "500"}));
}

TEST(RegistryView, DestroyingTheVisitedEntityIsSafe) {
    Registry registry;
    std::set<std::uint32_t> expected;
    for (int i = 0; i < 100; ++i) {
        const EntityId id = registry.create();
        registry.emplace<Mass>(id, float(i));
        registry.emplace<Marker>(id);
        expected.insert(entity_id::toInteger(id));
    }
    std::set<std::uint32_t> visited;
    registry.view<Mass, Marker>().each([&](EntityId id, Mass&, Marker&) {
        // insert's second member is false on a duplicate, so any entity visited twice fails here.
        EXPECT_TRUE(visited.insert(entity_id::toInteger(id)).second) << "visited twice";
        // Destroying the current entity during the walk must neither skip entities nor revisit
        // any; all 100 are visited and none is left alive.
        registry.destroy(id);
    });
    EXPECT_EQ(visited, expected);
    EXPECT_EQ(registry.aliveCount(), 0u);
}

TEST(RegistryView, ViewOfAnUnusedTypeIsEmpty) {
    Registry registry;
    registry.emplace<Mass>(registry.create());
    int calls = 0;
    // No Label was ever added, so the view visits nothing even though a Mass exists.
    registry.view<Mass, Label>().each([&](EntityId, Mass&, Label&) { ++calls; });
    EXPECT_EQ(calls, 0);
}

TEST(Registry, ClearInvalidatesHandlesAndStartsAgainAtIndexZero) {
    Registry registry;
    std::vector<EntityId> before;
    for (int i = 0; i < 5; ++i) {
        before.push_back(registry.create());
        registry.emplace<Mass>(before.back());
    }
    registry.clear();
    EXPECT_EQ(registry.aliveCount(), 0u);
    EXPECT_TRUE(registry.storage<Mass>().empty());

    for (int i = 0; i < 5; ++i) {
        const EntityId after = registry.create();
        EXPECT_EQ(entity_id::indexOf(after), std::uint32_t(i));
        // Version 1, not 0: clear bumps every slot's version, which keeps the old version-0
        // handles invalid.
        EXPECT_EQ(entity_id::versionOf(after), 1u);
    }
    for (EntityId old : before)
        EXPECT_FALSE(registry.valid(old));
}

} // namespace
} // namespace ilx
