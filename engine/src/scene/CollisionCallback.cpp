#include "engine/src/scene/CollisionCallback.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/Scene.h"

#include <box2d/b2_contact.h>
#include <box2d/b2_fixture.h>

#include <exception>

namespace ilx {
namespace {

EntityId entityOf(b2Fixture* fixture) {
    return EntityId{static_cast<std::uint32_t>(fixture->GetUserData().pointer)};
}

} // namespace

void CollisionCallback::BeginContact(b2Contact* contact) {
    queue(contact, true);
}

void CollisionCallback::EndContact(b2Contact* contact) {
    queue(contact, false);
}

void CollisionCallback::queue(b2Contact* contact, bool began) {
    // Called from inside Box2D's step: an exception must not unwind through it.
    try {
        queue_.push_back({entityOf(contact->GetFixtureA()), entityOf(contact->GetFixtureB()), began});
    } catch (...) {
        ILX_ERROR("CollisionCallback: out of memory; a contact event is lost");
    }
}

void CollisionCallback::deliver() {
    if (isDelivering_)
        return; // a callback stepped the world: its contacts wait for the outer delivery's next turn
    struct DeliveringScope {
        bool& flag;
        explicit DeliveringScope(bool& f) : flag(f) { flag = true; }
        ~DeliveringScope() { flag = false; }
    } scope(isDelivering_);
    delivering_.swap(queue_);
    for (const ContactEvent& event : delivering_) {
        deliverTo(event.a, event.b, event.began);
        deliverTo(event.b, event.a, event.began);
    }
    delivering_.clear();
}

void CollisionCallback::deliverTo(EntityId receiver, EntityId other, bool began) {
    const Entity entity(&scene_, receiver);
    const Collider2D* collider = entity.getComponent<Collider2D>();
    if (!collider)
        return;
    // A copy: a callback may add callbacks, or remove the collider (which moves or frees the
    // lists we would be walking).
    const std::vector<Collider2D::ContactCallback> callbacks =
        began ? collider->beginContactCallbacks : collider->endContactCallbacks;
    for (const auto& callback : callbacks) {
        if (!callback)
            continue;
        try {
            callback(Entity(&scene_, other));
        } catch (const std::exception& e) {
            ILX_ERROR("Contact callback of {} failed: {}", entity.getName(), e.what());
        } catch (...) {
            ILX_ERROR("Contact callback of {} failed with an unknown exception", entity.getName());
        }
    }
}

} // namespace ilx
