/*
 * Maps entity ids to positions in a packed id array through sparse pages of slots, each page
 * allocated on first use and filled with absent. positionOf checks the full id stored in the
 * packed array. appendId adds an id at the end. remove emits onDestroy before the component goes,
 * then fills the gap with the last entry.
 */
#include "engine/src/scene/SparseSet.h"

#include <algorithm>

namespace ilx {

std::uint32_t SparseSet::positionOf(EntityId id) const {
    if (id == nullEntityId)
        return absent;
    const std::uint32_t index = entity_id::indexOf(id);
    const std::size_t page = index / sparsePageSize;
    // An index in a missing page has never been added.
    if (page >= sparsePages_.size() || !sparsePages_[page])
        return absent;
    const std::uint32_t position = sparsePages_[page][index % sparsePageSize];
    // The packed id also carries the version, so a stale handle of the same index misses.
    if (position == absent || packed_[position] != id)
        return absent;
    return position;
}

std::uint32_t* SparseSet::sparseSlot(std::uint32_t index) {
    const std::size_t page = index / sparsePageSize;
    if (page >= sparsePages_.size())
        sparsePages_.resize(page + 1);
    if (!sparsePages_[page]) {
        // The page holds raw slots, so the pointer returned below stays valid when sparsePages_
        // itself grows.
        sparsePages_[page] = std::make_unique<std::uint32_t[]>(sparsePageSize);
        std::fill_n(sparsePages_[page].get(), sparsePageSize, absent);
    }
    return &sparsePages_[page][index % sparsePageSize];
}

void SparseSet::appendId(EntityId id) {
    std::uint32_t* slot = sparseSlot(entity_id::indexOf(id));
    packed_.push_back(id);
    *slot = static_cast<std::uint32_t>(packed_.size() - 1);
}

void SparseSet::remove(EntityId id) {
    // An id already being removed is skipped, so a listener that removes it again causes no second
    // emission.
    if (!contains(id) || std::find(removing_.begin(), removing_.end(), id) != removing_.end())
        return;

    removing_.push_back(id);
    struct RemovingScope {
        std::vector<EntityId>& list;
        EntityId id;
        ~RemovingScope() { list.erase(std::find(list.begin(), list.end(), id)); }
    } scope{removing_, id};
    // Emitted first, so listeners can still read the component through tryGet.
    onDestroy_.publish(id);

    // The listeners may have added or removed other entries: look the position up again.
    const std::uint32_t position = positionOf(id);
    if (position == absent)
        return;
    // Taken after the new look-up, since listeners may have changed the size.
    const std::size_t last = packed_.size() - 1;
    destroyComponent(position);
    if (position != last) {
        // Swap-and-pop: e.g. removing position 1 of 4 moves entry 3 into 1 and repoints that
        // entity's slot to 1.
        moveComponent(last, position);
        const EntityId moved = packed_[last];
        packed_[position] = moved;
        *sparseSlot(entity_id::indexOf(moved)) = position;
    }
    packed_.pop_back();
    *sparseSlot(entity_id::indexOf(id)) = absent;
}

} // namespace ilx
