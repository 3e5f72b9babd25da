#pragma once

#include "engine/src/scene/SparseSet.h"

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ilx {

// The components of one type, stored in fixed-size pages in the order of the packed id
// array. Adding a component never moves another one (a new page is allocated instead of
// growing one), so references stay valid while components are added; removal moves the last
// component into the hole.
template <class T>
class ComponentStorage final : public SparseSet {
    static_assert(std::is_move_constructible_v<T>, "components are moved when another one is removed");

public:
    static constexpr std::size_t pageSize = sizeof(T) <= 64 ? 1024 : 256;

    ComponentStorage() = default;
    ~ComponentStorage() override {
        // Removal signals have run already (the registry destroys every entity first); what
        // is left here is destroyed silently.
        for (std::size_t i = 0; i < size(); ++i)
            std::destroy_at(slot(i));
        for (T* page : pages_)
            std::allocator<T>{}.deallocate(page, pageSize);
    }

    // Constructs a component for an id that does not have one yet and emits the
    // construction signal.
    template <class... Args>
    T& emplace(EntityId id, Args&&... args) {
        const std::size_t position = size();
        if (position / pageSize >= pages_.size()) {
            pages_.reserve(pages_.size() + 1); // so push_back cannot throw after the allocation
            pages_.push_back(std::allocator<T>{}.allocate(pageSize));
        }
        T* component = std::construct_at(slot(position), std::forward<Args>(args)...);
        try {
            appendId(id);
        } catch (...) {
            std::destroy_at(component);
            throw;
        }
        onConstruct().publish(id);
        return *component;
    }

    T* tryGet(EntityId id) {
        const std::uint32_t position = positionOf(id);
        return position == absent ? nullptr : slot(position);
    }
    const T* tryGet(EntityId id) const {
        const std::uint32_t position = positionOf(id);
        return position == absent ? nullptr : slot(position);
    }
    // Component at a position of the packed array (0 <= position < size()).
    T& at(std::size_t position) { return *slot(position); }

private:
    T* slot(std::size_t position) const { return pages_[position / pageSize] + position % pageSize; }

    void moveComponent(std::size_t from, std::size_t to) override {
        std::construct_at(slot(to), std::move(*slot(from)));
        std::destroy_at(slot(from));
    }
    void destroyComponent(std::size_t position) override { std::destroy_at(slot(position)); }

    std::vector<T*> pages_; // each holds pageSize components, allocated on demand
};

// Presence-only storage for empty tag types: no per-entity data.
template <class T>
class TagStorage final : public SparseSet {
public:
    template <class... Args>
    T& emplace(EntityId id, Args&&...) {
        appendId(id);
        onConstruct().publish(id);
        return instance_;
    }
    T* tryGet(EntityId id) { return contains(id) ? &instance_ : nullptr; }
    const T* tryGet(EntityId id) const { return contains(id) ? &instance_ : nullptr; }
    T& at(std::size_t) { return instance_; }

private:
    void moveComponent(std::size_t, std::size_t) override {}
    void destroyComponent(std::size_t) override {}

    static inline T instance_{};
};

template <class T>
using StorageFor = std::conditional_t<std::is_empty_v<T>, TagStorage<T>, ComponentStorage<T>>;

} // namespace ilx
