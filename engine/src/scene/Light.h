#pragma once

#include "engine/src/scene/Component.h"

#include <glm/vec3.hpp>

namespace ilx {

// A light source. Its position and direction are its entity's transform: the position and
// the forward axis.
class Light : public Component {
public:
    enum Kind : int { Directional = 0, Spot = 1, Point = 2 };

    explicit Light(Entity owner) : Component(owner) {}

    // World position in metres (the origin when the entity has no transform).
    glm::vec3 getPosition() const;
    // World direction the light shines along (+Z when the entity has no transform).
    glm::vec3 getDirection() const;

    int kind = Directional;
    glm::vec3 colour{1.0f};    // linear RGB
    float intensity = 1.0f;
    float innerConeDeg = 30.0f; // spot only: full intensity inside
    float outerConeDeg = 45.0f; // spot only: no light outside
    bool castsShadows = false;
};

} // namespace ilx
