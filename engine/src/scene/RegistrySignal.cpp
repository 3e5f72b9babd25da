#include "engine/src/scene/RegistrySignal.h"

#include <algorithm>

namespace ilx {

std::size_t RegistrySignal::connect(Listener listener) {
    listeners_.push_back(std::move(listener));
    return listeners_.size() - 1;
}

void RegistrySignal::disconnect(std::size_t token) {
    if (token < listeners_.size())
        listeners_[token] = nullptr;
    // Trailing empty slots can go when nobody is iterating; tokens of live listeners keep
    // their positions.
    if (emitting_ == 0)
        while (!listeners_.empty() && !listeners_.back())
            listeners_.pop_back();
}

bool RegistrySignal::empty() const {
    return std::none_of(listeners_.begin(), listeners_.end(), [](const Listener& l) { return bool(l); });
}

void RegistrySignal::publish(EntityId id) {
    struct EmittingScope {
        int& depth;
        explicit EmittingScope(int& d) : depth(d) { ++depth; }
        ~EmittingScope() { --depth; }
    } scope(emitting_);
    // Index loop and size taken once: listeners connected now wait for the next emission and
    // a growing vector cannot invalidate what we call.
    const std::size_t count = listeners_.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!listeners_[i])
            continue;
        // Copy: the listener may disconnect itself while it runs.
        Listener listener = listeners_[i];
        listener(id);
    }
}

} // namespace ilx
