#pragma once

#include "engine/src/scene/EntityId.h"
#include "engine/src/scene/RegistrySignal.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace ilx {

// The set of entities that own one component type: a packed array of ids and a paged sparse
// array from entity index to position in the packed array. Removal moves the last packed
// entry into the hole (swap and pop); insertion appends. Derived storages keep their
// components in the same positions.
class SparseSet {
public:
    static constexpr std::uint32_t absent = 0xFFFFFFFFu;

    SparseSet() = default;
    SparseSet(const SparseSet&) = delete;
    SparseSet& operator=(const SparseSet&) = delete;
    virtual ~SparseSet() = default;

    bool contains(EntityId id) const { return positionOf(id) != absent; }
    // Position of the id in the packed array, or `absent`.
    std::uint32_t positionOf(EntityId id) const;
    std::size_t size() const { return packed_.size(); }
    bool empty() const { return packed_.empty(); }
    std::span<const EntityId> ids() const { return packed_; }

    // Emits the removal signal while the component is still in place, then removes it.
    // Nothing happens when the id is absent or already being removed (a listener that
    // removes the same component again).
    void remove(EntityId id);

    // Called after a component is added / before it is removed.
    RegistrySignal& onConstruct() { return onConstruct_; }
    RegistrySignal& onDestroy() { return onDestroy_; }

protected:
    // Appends the id; the caller has already placed its component at position size().
    void appendId(EntityId id);
    // Moves the component at `from` into the (already vacated) position `to`.
    virtual void moveComponent(std::size_t from, std::size_t to) = 0;
    virtual void destroyComponent(std::size_t position) = 0;

private:
    static constexpr std::size_t sparsePageSize = 4096;

    std::uint32_t* sparseSlot(std::uint32_t index);

    std::vector<EntityId> packed_;
    std::vector<std::unique_ptr<std::uint32_t[]>> sparsePages_; // each sparsePageSize positions
    std::vector<EntityId> removing_; // ids whose removal signal is running
    RegistrySignal onConstruct_;
    RegistrySignal onDestroy_;
};

} // namespace ilx
