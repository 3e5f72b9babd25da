#pragma once

#include "engine/src/scene/Component.h"

namespace oru {

// Marks an entity of the mocap avatar's model that carries no mesh: the skeleton nodes, which
// the avatar poses and whose frames the joint-frames view draws.
class AvatarBone : public ilx::Component {
public:
    explicit AvatarBone(ilx::Entity owner) : Component(owner) {}
};

} // namespace oru
