#pragma once

#include "engine/src/scene/EntityId.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace ilx {

// An ordered list of listeners called with an entity id. Listeners may connect or disconnect
// while the signal is being emitted: a disconnected listener is skipped from then on, one
// connected during an emission is first called by the next emission.
class RegistrySignal {
public:
    using Listener = std::function<void(EntityId)>;

    // Returns a token for `disconnect`.
    std::size_t connect(Listener listener);
    void disconnect(std::size_t token);
    bool empty() const;
    // Calls every listener. Not named emit: Qt defines that word as a macro.
    void publish(EntityId id);

private:
    std::vector<Listener> listeners_; // an empty function marks a disconnected slot
    int emitting_ = 0;                // nesting depth; slots are only compacted when 0
};

} // namespace ilx
