#pragma once

#include "engine/src/scene/Component.h"

#include <cstdint>
#include <functional>
#include <vector>

class b2Body;

namespace ilx {

class PhysicsWorld2D;

// A circle body of the 2D world that follows its entity on the ground plane: world (x, z)
// becomes the 2D point, world yaw the 2D angle.
class Collider2D : public Component {
public:
    using ContactCallback = std::function<void(Entity other)>;

    // `world` must belong to the entity's scene; otherwise (or null) the collider has no world.
    Collider2D(Entity owner, PhysicsWorld2D* world);
    Collider2D(Collider2D&& other) noexcept;
    Collider2D& operator=(Collider2D&&) = delete;
    // Normally the removal hook has let the world go already; a collider destroyed without it
    // must not leave its body or its place in the world's count behind.
    ~Collider2D() override;

    // Replaces the body with a dynamic body holding one circle of `radiusM` (finite, > 0)
    // with the given collision filter, placed at the entity's current plane pose. Bad radius,
    // no world, or a world in the middle of a step: an error and false, the old body kept.
    bool createCircle(float radiusM, std::uint16_t categoryBits, std::uint16_t maskBits, std::int16_t groupIndex);

    PhysicsWorld2D* getWorld() const { return world_; }
    b2Body* getBody() const { return body_; }

    // Called after a fixed step with the other entity, when a contact began / ended.
    std::vector<ContactCallback> beginContactCallbacks;
    std::vector<ContactCallback> endContactCallbacks;

protected:
    void _onRemoved() override;

private:
    friend class PhysicsWorld2D;
    void destroyBody();
    // Destroys the body and leaves the world; the collider then has no world.
    void detach();

    PhysicsWorld2D* world_; // not owned
    b2Body* body_ = nullptr; // owned by the Box2D world, destroyed through it
};

} // namespace ilx
