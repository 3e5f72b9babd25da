#pragma once

#include "engine/src/scene/ComponentStorage.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>

namespace ilx {

// Entities that own every one of Ts, visited over the smallest of the storages involved.
// Iteration runs from the last packed entry to the first: removing components of the entity
// being visited (or destroying it) is safe, entities added during the walk are not visited,
// and removing another entity's components may make the walk see an entity twice.
template <class... Ts>
class RegistryView {
public:
    explicit RegistryView(StorageFor<Ts>&... storages) : storages_(&storages...) {}

    // Calls f(EntityId, Ts&...) for every entity that owns all of Ts.
    template <class F>
    void each(F&& f) {
        eachIndexed(f, std::index_sequence_for<Ts...>{});
    }

    // Upper bound of the number of entities visited: the smallest storage's size.
    std::size_t sizeHint() const { return smallest()->size(); }

private:
    template <class F, std::size_t... I>
    void eachIndexed(F& f, std::index_sequence<I...>) {
        SparseSet* lead = smallest();
        for (std::size_t i = lead->size(); i-- > 0;) {
            if (i >= lead->size())
                continue; // the previous visit removed more than its own entry
            const EntityId id = lead->ids()[i];
            // One look-up per storage: the position that proves presence also reaches the component.
            const std::array<std::uint32_t, sizeof...(Ts)> positions{std::get<I>(storages_)->positionOf(id)...};
            if (((positions[I] == SparseSet::absent) || ...))
                continue;
            f(id, std::get<I>(storages_)->at(positions[I])...);
        }
    }

    SparseSet* smallest() const {
        SparseSet* best = nullptr;
        ((best = (!best || std::get<StorageFor<Ts>*>(storages_)->size() < best->size())
                     ? static_cast<SparseSet*>(std::get<StorageFor<Ts>*>(storages_))
                     : best),
         ...);
        return best;
    }

    std::tuple<StorageFor<Ts>*...> storages_;
};

} // namespace ilx
