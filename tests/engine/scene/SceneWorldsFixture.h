#pragma once

#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/PhysicsWorld.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/RigidBody.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <gtest/gtest.h>

#include <vector>

namespace ilx::test {

// A scene with both physics worlds, as the engine application owns them, and its fixed step
// in the main loop's order: 3D world, 2D world, then the scene's destruction of flagged
// entities. Members are destroyed in reverse: 2D world, 3D world, scene.
class SceneWorldsFixture : public ::testing::Test {
protected:
    static constexpr float fixedStepS = 1.0f / 90.0f; // below 1/60 s: Bullet runs no sub-step

    void fixedStep() {
        world3d.fixedStep();
        world2d.fixedStep();
        scene.update();
    }

    // A flat field of 41 x 41 zeros: the square from -20 to 20 in x and z at height 0.
    void createFlatGround() {
        const std::vector<float> zeros(41 * 41, 0.0f);
        ASSERT_TRUE(world3d.createHeightField(41, 41, zeros, 0, 0));
    }

    // An entity with a collider of radius 0.5 that collides with nothing, as the robot and
    // avatar roots carry.
    Entity createPickable(const char* name, const glm::vec3& position) {
        Entity e = scene.createEntity(name);
        e.getComponent<Transform>()->setPosition(position);
        Collider2D* collider = e.addComponent<Collider2D>(&world2d);
        EXPECT_TRUE(collider->createCircle(0.5f, 0, 0, 0));
        return e;
    }

    Scene scene;
    PhysicsWorld world3d{fixedStepS, scene};
    PhysicsWorld2D world2d{scene, fixedStepS};
};

} // namespace ilx::test
