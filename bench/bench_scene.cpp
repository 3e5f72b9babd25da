// Scene and physics costs of one editor frame: posing the avatar, walking the renderers,
// entity churn, the fixed step and a pick.
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PhysicsWorld.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"
#include "retarget/SkeletonTables.h"

#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace ilx;

// Parent bone of each avatar bone (index into the avatar bone table, -1 for the root).
constexpr std::array<int, oru::kAvatarBoneCount> avatarParents = {
    -1, 0,  1,  2,  0,  4,  5,  0,  7,  8,  9,  10, 11, 9,  13, 14, 15, 16, 17, 18,
    16, 20, 21, 22, 16, 24, 25, 26, 16, 28, 29, 30, 16, 32, 33, 34, 9,  36, 37, 38,
    39, 40, 41, 39, 43, 44, 45, 39, 47, 48, 49, 39, 51, 52, 53, 39, 55, 56, 57,
};

struct AvatarPose {
    std::array<glm::quat, oru::kAvatarBoneCount> localRotations;
    std::array<glm::vec3, oru::kAvatarBoneCount> worldPositions; // metres
};

AvatarPose randomPose(std::mt19937& rng) {
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    AvatarPose pose;
    for (int i = 0; i < oru::kAvatarBoneCount; ++i) {
        pose.localRotations[i] = glm::normalize(glm::quat(1.0f, gauss(rng), gauss(rng), gauss(rng)));
        const glm::vec3 parent = avatarParents[i] < 0 ? glm::vec3(0.0f, 0.9f, 0.0f) : pose.worldPositions[avatarParents[i]];
        pose.worldPositions[i] = parent + glm::vec3(gauss(rng), 0.1f + gauss(rng), gauss(rng));
    }
    return pose;
}

// (a) What the avatar does every frame: each bone found by name, its local rotation and
// world position set; then every world matrix read, as the renderer does.
void BM_PoseAvatarAndReadWorldMatrices(benchmark::State& state) {
    Scene scene;
    Entity root = scene.createEntity("MocapAvatar");
    std::vector<Entity> bones;
    for (int i = 0; i < oru::kAvatarBoneCount; ++i) {
        bones.push_back(scene.createEntity(oru::kAvatarBoneNames[i]));
        bones.back().getComponent<Transform>()->setParent(avatarParents[i] < 0 ? root : bones[avatarParents[i]]);
    }
    std::mt19937 rng(42);
    const std::array<AvatarPose, 2> poses = {randomPose(rng), randomPose(rng)};
    std::vector<std::string> names(oru::kAvatarBoneNames.begin(), oru::kAvatarBoneNames.end());

    std::size_t frame = 0;
    for (auto _ : state) {
        const AvatarPose& pose = poses[frame++ % 2];
        for (int i = 0; i < oru::kAvatarBoneCount; ++i) {
            Transform* t = scene.findEntity(names[i]).getComponent<Transform>();
            t->setLocalRotation(pose.localRotations[i]);
            t->setPosition(pose.worldPositions[i]);
        }
        for (const Entity& bone : bones)
            benchmark::DoNotOptimize(bone.getComponent<Transform>()->getWorldMatrix());
    }
}
BENCHMARK(BM_PoseAvatarAndReadWorldMatrices)->Unit(benchmark::kMicrosecond);

// (b) The frame's renderer walk: 100 mesh renderers among 100,000 entities.
void BM_ViewOfHundredRenderersAmongHundredThousand(benchmark::State& state) {
    Scene scene;
    for (int i = 0; i < 100000; ++i) {
        Entity e = scene.createEntity();
        if (i % 1000 == 0)
            e.addComponent<MeshRenderer>(nullptr);
    }
    for (auto _ : state) {
        int visited = 0;
        scene.view<MeshRenderer, Entity::EnableFlag, Entity::VisibleFlag>().each(
            [&visited](EntityId, MeshRenderer& r, Entity::EnableFlag&, Entity::VisibleFlag&) {
                benchmark::DoNotOptimize(&r);
                ++visited;
            });
        benchmark::DoNotOptimize(visited);
    }
}
BENCHMARK(BM_ViewOfHundredRenderersAmongHundredThousand)->Unit(benchmark::kMicrosecond);

// (c) Entity churn, per entity over 10,000: create with a name, destroy, and the update that
// removes them.
constexpr int churnCount = 10000;

std::vector<std::string> churnNames() {
    std::vector<std::string> names;
    for (int i = 0; i < churnCount; ++i)
        names.push_back("Link" + std::to_string(i));
    return names;
}

void perEntity(benchmark::State& state) {
    state.counters["per_entity"] =
        benchmark::Counter(churnCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_CreateNamedEntity(benchmark::State& state) {
    const std::vector<std::string> names = churnNames();
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<Scene>();
        state.ResumeTiming();
        for (const std::string& name : names)
            benchmark::DoNotOptimize(scene->createEntity(name));
        state.PauseTiming();
        scene.reset();
        state.ResumeTiming();
    }
    perEntity(state);
}
BENCHMARK(BM_CreateNamedEntity)->Unit(benchmark::kMillisecond);

void BM_DestroyEntity(benchmark::State& state) {
    const std::vector<std::string> names = churnNames();
    Scene scene;
    std::vector<Entity> entities;
    for (auto _ : state) {
        state.PauseTiming();
        entities.clear();
        for (const std::string& name : names)
            entities.push_back(scene.createEntity(name));
        state.ResumeTiming();
        for (Entity& e : entities)
            e.destroy();
        state.PauseTiming();
        scene.update();
        state.ResumeTiming();
    }
    perEntity(state);
}
BENCHMARK(BM_DestroyEntity)->Unit(benchmark::kMillisecond);

void BM_UpdateRemovesDestroyedEntities(benchmark::State& state) {
    const std::vector<std::string> names = churnNames();
    Scene scene;
    for (auto _ : state) {
        state.PauseTiming();
        for (const std::string& name : names)
            scene.createEntity(name).destroy();
        state.ResumeTiming();
        scene.update();
    }
    perEntity(state);
}
BENCHMARK(BM_UpdateRemovesDestroyedEntities)->Unit(benchmark::kMillisecond);

// (d) One fixed step in the main loop's order (3D world, 2D world, scene update) with 1,000
// colliders that move every step. Arg 0: picking colliders that collide with nothing (as the
// robot and avatar roots); arg 1: colliders that collide with each other, with contacts.
void BM_FixedStepWithThousandColliders(benchmark::State& state) {
    const bool colliding = state.range(0) == 1;
    Scene scene;
    PhysicsWorld world3d(1.0f / 90.0f, scene);
    PhysicsWorld2D world2d(scene, 1.0f / 90.0f);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::vector<Transform*> transforms;
    std::vector<glm::vec3> homes;
    int contacts = 0;
    for (int i = 0; i < 1000; ++i) {
        Entity e = scene.createEntity();
        homes.emplace_back(coordinate(rng), 0.0f, coordinate(rng));
        // Components never move while others are added, and none is removed here.
        transforms.push_back(e.getComponent<Transform>());
        transforms.back()->setPosition(homes.back());
        Collider2D* c = e.addComponent<Collider2D>(&world2d);
        c->createCircle(0.5f, colliding ? 1 : 0, colliding ? 0xFFFF : 0, 0);
        c->beginContactCallbacks.push_back([&contacts](Entity) { ++contacts; });
    }

    std::size_t step = 0;
    for (auto _ : state) {
        // Moving the entities is the frame's work, not the step's.
        state.PauseTiming();
        const float offset = 0.05f * float(step++ % 20);
        for (std::size_t i = 0; i < transforms.size(); ++i)
            transforms[i]->setPosition(homes[i] + glm::vec3(offset, 0.0f, 0.0f));
        state.ResumeTiming();
        world3d.fixedStep();
        world2d.fixedStep();
        scene.update();
    }
    state.counters["contacts_per_step"] = benchmark::Counter(contacts, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FixedStepWithThousandColliders)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Reference for (d): the same bodies and moves on a bare Box2D world, none of our layer, every
// body awake as the world leaves them (our step keeps bodies that can touch nothing asleep).
void BM_Box2DAloneThousandBodies(benchmark::State& state) {
    const bool colliding = state.range(0) == 1;
    b2World world(b2Vec2(0.0f, 0.0f));
    world.SetAllowSleeping(false);
    world.SetContinuousPhysics(true);
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(-20.0f, 20.0f);
    std::vector<b2Body*> bodies;
    std::vector<b2Vec2> homes;
    for (int i = 0; i < 1000; ++i) {
        const float x = coordinate(rng);
        homes.emplace_back(x, coordinate(rng));
        b2BodyDef bodyDef;
        bodyDef.type = b2_dynamicBody;
        bodyDef.position = homes.back();
        bodies.push_back(world.CreateBody(&bodyDef));
        b2CircleShape circle;
        circle.m_radius = 0.5f;
        b2FixtureDef fixtureDef;
        fixtureDef.shape = &circle;
        fixtureDef.friction = 0.2f;
        fixtureDef.filter.categoryBits = colliding ? 1 : 0;
        fixtureDef.filter.maskBits = colliding ? 0xFFFF : 0;
        bodies.back()->CreateFixture(&fixtureDef);
    }
    std::size_t step = 0;
    for (auto _ : state) {
        // Paused like the entity moves above, so that both figures carry the same timer cost.
        state.PauseTiming();
        const float offset = 0.05f * float(step++ % 20);
        state.ResumeTiming();
        for (std::size_t i = 0; i < bodies.size(); ++i) {
            bodies[i]->SetTransform(homes[i] + b2Vec2(offset, 0.0f), 0.0f);
            bodies[i]->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
        }
        world.Step(1.0f / 90.0f, 1, 6);
    }
}
BENCHMARK(BM_Box2DAloneThousandBodies)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// (e) The editor's pick: a ray from the camera onto the 41 x 41 ground, then the circle query
// at the hit point.
void BM_PickRayAndQuery(benchmark::State& state) {
    Scene scene;
    PhysicsWorld world3d(1.0f / 90.0f, scene);
    PhysicsWorld2D world2d(scene, 1.0f / 90.0f);
    const std::vector<float> ground(41 * 41, 0.0f);
    world3d.createHeightField(41, 41, ground, 0, 0);
    for (const char* name : {"RobotRoot", "MocapAvatar"}) {
        Entity e = scene.createEntity(name);
        e.getComponent<Transform>()->setPosition({name[0] == 'R' ? 1.0f : -1.0f, 0.0f, 0.0f});
        e.addComponent<Collider2D>(&world2d)->createCircle(0.5f, 0, 0, 0);
    }
    world3d.fixedStep();
    world2d.fixedStep();

    const glm::vec3 eye(0.0f, 15.0f, -10.0f);
    std::size_t pick = 0;
    for (auto _ : state) {
        const glm::vec3 target((pick++ % 2) ? 1.2f : -0.9f, 0.0f, 0.1f);
        const auto hit = world3d.rayTest(eye, eye + 100.0f * (target - eye));
        std::vector<Entity> found;
        if (hit)
            found = world2d.queryOverlap({hit->point.x, hit->point.z}, 0.1f);
        benchmark::DoNotOptimize(found);
        if (found.size() != 1)
            state.SkipWithError("the pick missed its entity");
    }
}
BENCHMARK(BM_PickRayAndQuery)->Unit(benchmark::kMicrosecond);

} // namespace
