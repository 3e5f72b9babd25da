#include "engine/src/scene/Entity.h"

#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <vector>

namespace ilx {

bool Entity::isValid() const {
    return scene_ && scene_->registry().valid(id_);
}

std::string Entity::getName() const {
    if (!scene_)
        return {};
    const std::string* name = scene_->findName(id_);
    return name ? *name : std::string();
}

void Entity::destroy() {
    if (!isValid())
        return;
    if (hasComponent<DestroyFlag>()) {
        id_ = nullEntityId;
        return;
    }

    // Leave the parent first, keeping the world pose: the parent may live on.
    if (Transform* transform = getComponent<Transform>())
        transform->setParent(Entity());

    // Depth first without recursion (a long chain of links must not exhaust the stack);
    // parents are flagged before their children, so the update destroys children first.
    std::vector<Entity> pending{*this};
    while (!pending.empty()) {
        const Entity current = pending.back();
        pending.pop_back();
        if (!current.isValid())
            continue;
        if (!current.hasComponent<DestroyFlag>()) {
            scene_->releaseName(current.id_);
            current.addComponent<DestroyFlag>();
        }
        if (Transform* transform = current.getComponent<Transform>()) {
            const auto& children = transform->getChildren();
            // Pushed in reverse so the first child is flagged first.
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                pending.push_back(*it);
        }
    }
    id_ = nullEntityId;
}

} // namespace ilx
