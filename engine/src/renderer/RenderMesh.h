#pragma once

#include "engine/src/renderer/Buffer.h"
#include "engine/src/renderer/VertexFormat.h"
#include "engine/src/scene/RenderAssets.h"

#include <cstdint>

namespace ilx {

// Where one sub-mesh lies in its mesh's buffers; index values are relative to its first
// vertex.
struct SubMeshRange {
    std::uint32_t vertexOffset = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexOffset = 0;
    std::uint32_t indexCount = 0; // 0: drawn without indices
};

// A mesh the scene renderer can draw: its GPU buffers and layout.
class RenderMesh : public MeshAsset {
public:
    virtual const VertexFormat& vertexFormat() const = 0;
    virtual const VertexBuffer& vertexBuffer() const = 0;
    virtual const IndexBuffer* indexBuffer() const = 0; // null: no indices
    virtual SubMeshRange subMeshRange(std::size_t index) const = 0;
};

} // namespace ilx
