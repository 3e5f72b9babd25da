#pragma once

#include "engine/src/scene/Component.h"

#include <glm/vec3.hpp>

#include <memory>

class btCollisionShape;
class btDefaultMotionState;
class btRigidBody;

namespace ilx {

class PhysicsWorld;

// A body of the 3D world that follows its entity's world pose (a kinematic body: it is
// placed, never pushed). It owns a simple shape; without one it has no body.
class RigidBody : public Component {
public:
    // `world` must belong to the entity's scene; otherwise (or null) the component has no world.
    RigidBody(Entity owner, PhysicsWorld* world);
    RigidBody(RigidBody&& other) noexcept;
    RigidBody& operator=(RigidBody&&) = delete;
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
    // Takes the body out of the world and deletes it; the component then has no world.
    void detach();
    void destroyBody();

    PhysicsWorld* world_;
    std::unique_ptr<btCollisionShape> shape_;
    std::unique_ptr<btDefaultMotionState> motionState_;
    std::unique_ptr<btRigidBody> body_;
};

} // namespace ilx
