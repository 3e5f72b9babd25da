#pragma once

// The Entity class alone; include Entity.h (or Scene.h) to use its component templates.

#include "engine/src/scene/EntityId.h"

#include <string>

namespace ilx {

class Scene;

// A handle to an entity of a scene: the scene and the id. Copies refer to the same entity;
// every operation on an invalid handle (no scene, null id, or an entity already destroyed)
// does nothing and returns an empty result.
class Entity {
public:
    // Presence tags. New entities carry EnableFlag and VisibleFlag; DestroyFlag marks an
    // entity for destruction at the next scene update.
    struct EnableFlag {};
    struct VisibleFlag {};
    struct DestroyFlag {};

    Entity() = default;
    Entity(Scene* scene, EntityId id) : scene_(scene), id_(id) {}

    bool isValid() const;
    // The entity's name, empty when it has none (destroyed entities have none).
    std::string getName() const;
    Scene* getScene() const { return scene_; }
    EntityId getId() const { return id_; }

    // Marks this entity and every descendant of its transform for destruction at the next
    // scene update, releases their names and takes the entity out of its parent's child list;
    // then this handle becomes null. On an entity already marked it does nothing more than
    // nulling this handle.
    void destroy();

    // Constructs T (with the owner entity first when T is an ilx::Component) and calls its
    // added hook. An entity that already has a T keeps it: that one is returned and a warning
    // is logged. Null on an invalid entity.
    template <class T, class... Args>
    T* addComponent(Args&&... args) const;
    template <class T>
    T* getComponent() const;
    template <class T>
    bool hasComponent() const;
    // Calls the removal hook, then removes the component; nothing when it is absent.
    template <class T>
    void removeComponent() const;

    friend bool operator==(const Entity&, const Entity&) = default;

private:
    Scene* scene_ = nullptr;
    EntityId id_ = nullEntityId;
};

} // namespace ilx
