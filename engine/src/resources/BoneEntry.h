#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string>

namespace ilx {

// One node of an imported file's node tree, as a skeleton bone.
struct BoneEntry {
    std::string name;
    std::string parentName;        // empty for the root node
    std::int16_t index = -1;
    std::int16_t parentIndex = -1; // -1 for the root node
    std::uint32_t vertexCount = 0; // vertex influences that reference this bone
    // The inverse bind transform (the mesh's offset matrix for this bone, decomposed).
    glm::vec3 translation{0.0f};
    glm::vec3 scale{1.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    // The node's own transform relative to its parent: the rest pose of the joint.
    glm::vec3 localTranslation{0.0f};
    glm::vec3 localScale{1.0f};
    glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
};

} // namespace ilx
