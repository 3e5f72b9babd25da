/*
 * Reads position and direction from the entity's Transform on every call, nothing cached; without
 * one, the origin and +Z stand in.
 */
#include "engine/src/scene/Light.h"

#include "engine/src/scene/Transform.h"

namespace ilx {

glm::vec3 Light::getPosition() const {
    Transform* transform = entity.getComponent<Transform>();
    return transform ? transform->getPosition() : glm::vec3(0.0f);
}

glm::vec3 Light::getDirection() const {
    Transform* transform = entity.getComponent<Transform>();
    return transform ? transform->getForward() : glm::vec3(0.0f, 0.0f, 1.0f);
}

} // namespace ilx
