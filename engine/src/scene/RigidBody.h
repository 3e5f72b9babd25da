#pragma once

#include "engine/src/scene/Component.h"

#include <glm/vec3.hpp>

#include <memory>

class btCollisionShape;
class btDefaultMotionState;
class btRigidBody;

namespace ilx {

class PhysicsWorld;
class Transform;

// A body of the 3D world that follows its entity's world pose (a kinematic body: it is
// placed, never pushed). It owns a simple shape; without one it has no body.
class RigidBody : public Component {
public:
    // `world` must belong to the entity's scene; otherwise (or null) the component has no world.
    RigidBody(Entity owner, PhysicsWorld* world);
    RigidBody(RigidBody&& other) noexcept;
    RigidBody& operator=(RigidBody&&) = delete;
    // Normally the removal hook has let the world go already; a component destroyed without
    // it must not leave its body or its place in the world's count behind.
    ~RigidBody() override;

    // Replace the shape (and body). Radius / half extents in metres, finite and > 0; else an
    // error and false, the old body kept.
    bool createSphere(float radiusM);
    bool createBox(const glm::vec3& halfExtentsM);

    PhysicsWorld* getWorld() const { return world_; }
    btRigidBody* getBody() const { return body_.get(); }

protected:
    void _onRemoved() override;

private:
    friend class PhysicsWorld;
    bool createBody(std::unique_ptr<btCollisionShape> shape);
    // Places the body (if any) at the transform's world pose; a non-finite pose leaves it.
    void followEntity(Transform& transform);
    // Takes the body out of the world, deletes it and leaves the world; the component then has
    // no world.
    void detach();
    void destroyBody();

    PhysicsWorld* world_;
    std::unique_ptr<btCollisionShape> shape_;
    std::unique_ptr<btDefaultMotionState> motionState_;
    std::unique_ptr<btRigidBody> body_;
};

} // namespace ilx
