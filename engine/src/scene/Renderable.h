#pragma once

#include "engine/src/scene/BoundingBox.h"
#include "engine/src/scene/RenderAssets.h"

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace ilx {

// Flag bits of a renderable.
inline constexpr std::uint32_t renderableCastsShadows = 2;
inline constexpr std::uint32_t renderableReceivesShadows = 4;

// One sub-mesh to draw this frame, as a mesh renderer appends it to the frame's list.
struct Renderable {
    std::shared_ptr<MeshAsset> mesh;
    std::size_t subMeshIndex = 0;
    std::shared_ptr<MaterialAsset> material; // the renderer's slot, or the mesh's own material
    std::uint32_t flags = 0;                 // renderableCastsShadows | renderableReceivesShadows
    glm::mat4 modelMatrix{1.0f};             // mesh space to world
    const glm::mat4* boneMatrices = nullptr; // skinning matrices of the entity's animator
    std::size_t boneCount = 0;
    BoundingBox worldBounds; // the mesh's box moved by the model matrix
};

} // namespace ilx
