#include "engine/src/scene/Registry.h"

#include <algorithm>

namespace ilx {

Registry::Registry(std::uint32_t indexCapacity)
    : indexCapacity_(std::min(indexCapacity, entity_id::maxIndexCount)) {}

Registry::~Registry() {
    clear();
}

EntityId Registry::create() {
    std::uint32_t index;
    if (!freeIndices_.empty()) {
        index = freeIndices_.back();
        freeIndices_.pop_back();
    } else if (versions_.size() < indexCapacity_) {
        index = static_cast<std::uint32_t>(versions_.size());
        versions_.push_back(0);
        states_.push_back(SlotState::Free);
    } else {
        return nullEntityId;
    }
    states_[index] = SlotState::Alive;
    ++aliveCount_;
    return entity_id::make(index, versions_[index]);
}

bool Registry::valid(EntityId id) const {
    if (id == nullEntityId)
        return false;
    const std::uint32_t index = entity_id::indexOf(id);
    return index < versions_.size() && states_[index] == SlotState::Alive &&
           versions_[index] == entity_id::versionOf(id);
}

bool Registry::isDying(EntityId id) const {
    return std::find(dying_.begin(), dying_.end(), id) != dying_.end();
}

void Registry::destroy(EntityId id) {
    if (!valid(id) || isDying(id))
        return;

    dying_.push_back(id);
    struct DyingScope {
        std::vector<EntityId>& list;
        EntityId id;
        ~DyingScope() { list.erase(std::find(list.begin(), list.end(), id)); }
    } scope{dying_, id};

    // Later storages usually hold components that refer to earlier ones (a collider to its
    // transform), so they go first. Index loop: a removal hook may create storages.
    for (std::size_t i = creationOrder_.size(); i-- > 0;)
        creationOrder_[i]->remove(id);

    const std::uint32_t index = entity_id::indexOf(id);
    --aliveCount_;
    if (versions_[index] == entity_id::versionMask) {
        // The next version would wrap to 0 and revive handles from 4096 generations ago.
        states_[index] = SlotState::Retired;
        return;
    }
    ++versions_[index];
    states_[index] = SlotState::Free;
    freeIndices_.push_back(index);
}

void Registry::clear() {
    // Only the slots that exist now: an entity created by a removal hook on the way survives
    // instead of making the loop chase it.
    const std::size_t slotCount = versions_.size();
    for (std::size_t index = 0; index < slotCount; ++index)
        if (states_[index] == SlotState::Alive)
            destroy(entity_id::make(static_cast<std::uint32_t>(index), versions_[index]));

    freeIndices_.clear();
    for (std::size_t index = versions_.size(); index-- > 0;)
        if (states_[index] == SlotState::Free)
            freeIndices_.push_back(static_cast<std::uint32_t>(index));
}

} // namespace ilx
