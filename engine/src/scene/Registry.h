#pragma once

#include "engine/src/scene/ComponentStorage.h"
#include "engine/src/scene/EntityId.h"
#include "engine/src/scene/RegistryView.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace ilx {

namespace registry_detail {
inline std::size_t nextStorageTypeIndex() {
    static std::atomic<std::size_t> next{0};
    return next++;
}
// A dense, process-wide number per component type, used to find its storage.
template <class T>
std::size_t storageTypeIndex() {
    static const std::size_t index = nextStorageTypeIndex();
    return index;
}
} // namespace registry_detail

// Entity ids and one storage per component type.
// - An id is 20 bits of slot index and 12 bits of version (EntityId.h). Destroying an entity
//   advances its slot's version, so every handle to it turns invalid; a slot whose version
//   would wrap around is retired for good instead of being reused.
// - Components are removed on every path (remove, destroy, clear, destruction), each time
//   with its storage's removal signal emitted first.
// - While an entity is being destroyed no component can be added to it.
class Registry {
public:
    // `indexCapacity` limits the number of slots (at most entity_id::maxIndexCount).
    explicit Registry(std::uint32_t indexCapacity = entity_id::maxIndexCount);
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    // Destroys every entity (removal signals run), then the storages.
    ~Registry();

    // A new entity, or nullEntityId when every slot is alive or retired.
    EntityId create();
    bool valid(EntityId id) const;
    // Removes every component (in reverse order of storage creation), then frees the slot.
    void destroy(EntityId id);
    // Destroys every entity alive when called, then hands slots out from index 0 again.
    void clear();
    std::size_t aliveCount() const { return aliveCount_; }

    template <class T>
    StorageFor<T>& storage() {
        using Plain = std::remove_cvref_t<T>;
        const std::size_t index = registry_detail::storageTypeIndex<Plain>();
        if (index >= storages_.size())
            storages_.resize(index + 1);
        if (!storages_[index]) {
            auto created = std::make_unique<StorageFor<Plain>>();
            creationOrder_.reserve(creationOrder_.size() + 1);
            storages_[index] = std::move(created);
            creationOrder_.push_back(storages_[index].get());
        }
        return static_cast<StorageFor<Plain>&>(*storages_[index]);
    }

    // Adds a component, or returns the one the entity already has. Null for an invalid or
    // dying entity.
    template <class T, class... Args>
    T* emplace(EntityId id, Args&&... args) {
        if (!valid(id) || isDying(id))
            return nullptr;
        auto& s = storage<T>();
        if (T* existing = s.tryGet(id))
            return existing;
        return &s.emplace(id, std::forward<Args>(args)...);
    }

    template <class T>
    T* tryGet(EntityId id) {
        return valid(id) ? storage<T>().tryGet(id) : nullptr;
    }

    template <class T>
    bool has(EntityId id) {
        return valid(id) && storage<T>().contains(id);
    }

    template <class T>
    void remove(EntityId id) {
        if (valid(id))
            storage<T>().remove(id);
    }

    template <class... Ts>
    RegistryView<std::remove_cvref_t<Ts>...> view() {
        return RegistryView<std::remove_cvref_t<Ts>...>(storage<std::remove_cvref_t<Ts>>()...);
    }

private:
    enum class SlotState : std::uint8_t { Free, Alive, Retired };

    bool isDying(EntityId id) const;

    std::uint32_t indexCapacity_;
    std::vector<std::uint32_t> versions_; // current version per slot
    std::vector<SlotState> states_;
    std::vector<std::uint32_t> freeIndices_; // reused last in, first out
    std::size_t aliveCount_ = 0;
    std::vector<EntityId> dying_; // entities whose components are being removed (nested by hooks)

    std::vector<std::unique_ptr<SparseSet>> storages_; // by storage type index, null if unused
    std::vector<SparseSet*> creationOrder_;
};

} // namespace ilx
