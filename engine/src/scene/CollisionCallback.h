#pragma once

#include "engine/src/scene/EntityId.h"

#include <box2d/b2_world_callbacks.h>

#include <cstddef>
#include <vector>

namespace ilx {

class Scene;

// The 2D world's contact listener. Box2D reports contacts while it steps (or while it
// destroys a body), when its world is locked and a body created or destroyed would abort the
// program; so contacts are only queued here and `deliver` hands them to the colliders'
// callbacks after the step.
class CollisionCallback : public b2ContactListener {
public:
    explicit CollisionCallback(Scene& scene) : scene_(scene) {}

    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;

    // For each queued contact (A, B), in order: A's callbacks with B, then B's with A; begin
    // or end callbacks as the contact began or ended. A side whose entity is gone or has no
    // ilx::Collider2D is skipped; the callbacks run over copies of the lists, so they may
    // change the lists and destroy colliders. Contacts queued meanwhile wait for the next
    // delivery.
    void deliver();
    std::size_t queuedCount() const { return queue_.size(); }
    void discardQueued() { queue_.clear(); }

private:
    struct ContactEvent {
        EntityId a;
        EntityId b;
        bool began;
    };
    void queue(b2Contact* contact, bool began);
    void deliverTo(EntityId receiver, EntityId other, bool began);

    Scene& scene_;
    std::vector<ContactEvent> queue_;
    std::vector<ContactEvent> delivering_; // reused between deliveries
    bool isDelivering_ = false;
};

} // namespace ilx
