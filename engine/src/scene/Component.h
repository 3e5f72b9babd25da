#pragma once

#include "engine/src/scene/EntityHandle.h"

namespace ilx {

// Base of the engine's components. The scene calls the hooks: `_onAdded` right after the
// component is stored, `_onRemoved` right before it is removed, on every removal path
// (removeComponent, scene update, clear, scene destruction). Components are moved inside
// their storage when another component of the same type is removed, so they must be movable
// and nothing may keep their address.
class Component {
public:
    explicit Component(Entity owner) : entity(owner) {}
    Component(const Component&) = default;
    Component(Component&&) = default;
    Component& operator=(const Component&) = default;
    Component& operator=(Component&&) = default;
    virtual ~Component() = default;

    Entity getEntity() const { return entity; }

protected:
    virtual void _onAdded() {}
    virtual void _onRemoved() {}
    // For systems that tick components one by one; nothing in the engine calls it yet.
    virtual void _onUpdate() {}

    Entity entity; // the owner

    friend class Scene;
};

} // namespace ilx
