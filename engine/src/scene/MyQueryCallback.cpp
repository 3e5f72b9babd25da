#include "engine/src/scene/MyQueryCallback.h"

#include "engine/src/scene/Scene.h"

#include <box2d/b2_fixture.h>

namespace ilx {

bool MyQueryCallback::ReportFixture(b2Fixture* fixture) {
    // Called from inside Box2D: nothing may throw out of here.
    try {
        const auto id = static_cast<std::uint32_t>(fixture->GetUserData().pointer);
        entities.emplace_back(&scene_, EntityId{id});
    } catch (...) {
        return false; // out of memory: stop the query with what we have
    }
    return true;
}

} // namespace ilx
