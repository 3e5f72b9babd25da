#pragma once

#include "engine/src/core/Log.h"
#include "engine/src/scene/Component.h"
#include "engine/src/scene/EntityHandle.h"
#include "engine/src/scene/Registry.h"
#include "engine/src/scene/TypeName.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace ilx {

// The engine's entity store: the registry plus unique entity names and the presence flags.
// Used from the frame thread only.
class Scene {
public:
    // `entityCapacity` limits the number of entity slots (the registry's limit by default).
    explicit Scene(std::uint32_t entityCapacity = entity_id::maxIndexCount);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
    // Clears the scene first, so every removal hook runs while the scene is whole.
    ~Scene();

    // A new entity with EnableFlag, VisibleFlag and an ilx::Transform, recorded under its
    // name: an empty name becomes "EntityAutoName#" and the next counter value, a taken name
    // gets the next counter value appended (with a warning); either way the counter advances
    // until the name is free. When no entity slot is left: an error and an invalid handle.
    Entity createEntity(std::string_view name = {});
    // The entity recorded under exactly this name, or a handle with this scene and the null id.
    Entity findEntity(std::string_view name);
    // Destroys the entities that carry DestroyFlag when called, in reverse order of the flag
    // storage. Entities flagged by removal hooks on the way wait for the next update.
    void update();
    // Destroys every entity (removal hooks run) and empties the name maps. Handles from
    // before stay invalid: slot versions advance.
    void clear();

    template <class... Ts>
    RegistryView<std::remove_cvref_t<Ts>...> view() {
        (storage<Ts>(), ...); // connects the component hooks of types seen first here
        return registry_.view<Ts...>();
    }

    // The storage of T, with T's added and removal hooks connected when T is an ilx::Component.
    template <class T>
    StorageFor<std::remove_cvref_t<T>>& storage();

    Registry& registry() { return registry_; }
    std::size_t entityCount() const { return registry_.aliveCount(); }

    // Name of an entity, or null when it has none.
    const std::string* findName(EntityId id) const;
    // Forgets the entity's name; the name entry is removed only if it still maps to this entity.
    void releaseName(EntityId id);

    // The process-wide counter that suffixes automatic and duplicate names (its next value).
    static std::uint64_t peekNameCounter();

private:
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    std::string uniqueName(std::string_view requested);

    Registry registry_;
    std::unordered_map<std::string, EntityId, NameHash, std::equal_to<>> entityByName_;
    std::unordered_map<EntityId, std::string> nameByEntity_;
    std::vector<bool> hookedTypes_;          // by storage type index: component hooks connected
    std::vector<EntityId> destroyScratch_;   // reused by update()
};

template <class T>
StorageFor<std::remove_cvref_t<T>>& Scene::storage() {
    using Plain = std::remove_cvref_t<T>;
    auto& s = registry_.storage<Plain>();
    if constexpr (std::is_base_of_v<Component, Plain>) {
        const std::size_t index = registry_detail::storageTypeIndex<Plain>();
        if (index >= hookedTypes_.size())
            hookedTypes_.resize(index + 1, false);
        if (!hookedTypes_[index]) {
            hookedTypes_[index] = true;
            // Hooks run inside registry operations and scene destruction: an exception must
            // not leave a storage half updated.
            s.onConstruct().connect([&s](EntityId id) {
                try {
                    static_cast<Component*>(s.tryGet(id))->_onAdded();
                } catch (const std::exception& e) {
                    ILX_ERROR("{} added hook failed: {}", typeName<Plain>(), e.what());
                } catch (...) {
                    ILX_ERROR("{} added hook failed with an unknown exception", typeName<Plain>());
                }
            });
            s.onDestroy().connect([&s](EntityId id) {
                try {
                    static_cast<Component*>(s.tryGet(id))->_onRemoved();
                } catch (const std::exception& e) {
                    ILX_ERROR("{} removal hook failed: {}", typeName<Plain>(), e.what());
                } catch (...) {
                    ILX_ERROR("{} removal hook failed with an unknown exception", typeName<Plain>());
                }
            });
        }
    }
    return s;
}

template <class T, class... Args>
T* Entity::addComponent(Args&&... args) const {
    if (!isValid())
        return nullptr;
    auto& s = scene_->storage<T>();
    if (T* existing = s.tryGet(id_)) {
        ILX_WARN("Entity {} already has a {}; the existing one is kept", getName(), typeName<T>());
        return existing;
    }
    if constexpr (std::is_base_of_v<Component, T>)
        return scene_->registry().emplace<T>(id_, *this, std::forward<Args>(args)...);
    else
        return scene_->registry().emplace<T>(id_, std::forward<Args>(args)...);
}

template <class T>
T* Entity::getComponent() const {
    return scene_ ? scene_->registry().tryGet<T>(id_) : nullptr;
}

template <class T>
bool Entity::hasComponent() const {
    return scene_ && scene_->registry().has<T>(id_);
}

template <class T>
void Entity::removeComponent() const {
    if (isValid())
        scene_->storage<T>().remove(id_);
}

} // namespace ilx
