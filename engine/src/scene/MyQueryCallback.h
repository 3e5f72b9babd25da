#pragma once

#include "engine/src/scene/Entity.h"

#include <box2d/b2_world_callbacks.h>

#include <vector>

namespace ilx {

class Scene;

// Collects the entities whose fixtures a 2D world box query reports, in report order
// (duplicates possible). Every fixture of the 2D world carries its entity's id as user data.
class MyQueryCallback : public b2QueryCallback {
public:
    explicit MyQueryCallback(Scene& scene) : scene_(scene) {}

    bool ReportFixture(b2Fixture* fixture) override;

    std::vector<Entity> entities;

private:
    Scene& scene_;
};

} // namespace ilx
