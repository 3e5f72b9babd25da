#pragma once

#include "engine/src/scene/Component.h"

#include <glm/mat4x4.hpp>

#include <vector>

namespace ilx {

// Skeleton pose evaluation for skinned meshes. The animation part is not built yet: an
// animator holds no skeleton and no skinning matrices, so its meshes draw in their rest pose.
class Animator : public Component {
public:
    explicit Animator(Entity owner) : Component(owner) {}

    // One matrix per joint: model matrix × inverse bind matrix. Empty without a skeleton.
    const std::vector<glm::mat4>& getSkinningMatrices() const { return skinningMatrices_; }

private:
    std::vector<glm::mat4> skinningMatrices_;
};

} // namespace ilx
