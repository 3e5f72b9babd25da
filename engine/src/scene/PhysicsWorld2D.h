#pragma once

#include "engine/src/scene/Box2DebugDraw.h"
#include "engine/src/scene/CollisionCallback.h"
#include "engine/src/scene/Entity.h"

#include <box2d/b2_math.h>
#include <glm/vec2.hpp>

#include <cstddef>
#include <memory>
#include <vector>

class b2Body;
class b2World;

namespace ilx {

class Scene;
class Transform;

// The 2D physics world on the ground plane: the circle bodies of ilx::Collider2D components
// follow their entities (world x, z and yaw), and it answers overlap queries (picking).
// No gravity and no sleeping by the world; nothing moves by forces. A body whose filter lets
// it touch nothing is kept asleep by the fixed step, so Box2D does not solve it.
class PhysicsWorld2D {
public:
    // A non-finite or negative fixed step is replaced by 0.
    PhysicsWorld2D(Scene& scene, float fixedStepS);
    PhysicsWorld2D(const PhysicsWorld2D&) = delete;
    PhysicsWorld2D& operator=(const PhysicsWorld2D&) = delete;
    // Detaches the bodies of the scene's colliders first, so that removing those components
    // later touches nothing of this world.
    ~PhysicsWorld2D();

    // Places every collider's body at its entity's plane pose with zero velocity (a
    // non-finite pose leaves it where it is), steps the world (1 velocity and 6 position
    // iterations), then delivers the contacts of the step. Bodies have density 0, so Box2D
    // gives them no mass and contacts never push them.
    void fixedStep();

    // The entities whose collider overlaps a circle of `radiusM` at `centre` (plane x, z),
    // in the order the world reports them; entities marked for destruction are left out.
    // Empty for a non-finite centre or radius or a negative radius. `direction` turns the query circle (atan2(d.x, d.y)); a non-finite one
    // counts as (0, 1).
    std::vector<Entity> queryOverlap(const glm::vec2& centre, float radiusM,
                                     const glm::vec2& direction = glm::vec2(0.0f, 1.0f)) const;

    // Destroys a body now, or right after the current step when the world is stepping.
    void destroyBody(b2Body* body);

    // The plane pose of a transform: (world x, world z) and world yaw in radians. False when
    // the pose is not finite.
    static bool planePose(Transform& transform, b2Vec2& position, float& angleRad);

    Scene& getScene() const { return scene_; }
    b2World& world() const { return *world_; }
    float getFixedStepS() const { return fixedStepS_; }
    const CollisionCallback& contacts() const { return contacts_; }

private:
    friend class Collider2D;

    Scene& scene_;
    float fixedStepS_;
    // Declared before the world: the world points to them until it is gone.
    Box2DebugDraw debugDraw_;
    CollisionCallback contacts_;
    std::unique_ptr<b2World> world_;
    std::vector<b2Body*> destroyAfterStep_;
    // Colliders whose world this is, with a body or not. They all live in the scene's storage
    // and leave through their removal hook when the scene goes, so a count above zero means
    // the scene is still alive.
    std::size_t attachedColliders_ = 0;
};

} // namespace ilx
