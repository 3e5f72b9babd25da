#pragma once

#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/renderer/VertexFormat.h"
#include "engine/src/resources/BoneEntry.h"
#include "engine/src/scene/BoundingBox.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ilx {

class Material;

// Primitive topology of a sub-mesh (GL's value for triangles).
inline constexpr std::uint32_t kTopologyTriangles = 4;

// A drawable range of a mesh and its material.
struct SubMesh {
    std::uint32_t topology = kTopologyTriangles;
    std::uint32_t vertexOffset = 0;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexOffset = 0;
    std::uint32_t indexCount = 0;
    std::shared_ptr<Material> material;
};

// One sub-mesh as the import builds it.
struct ImportedSubMesh {
    std::string name;
    SubMesh subMesh;
    BoundingBox bounds;
};

// The CPU side of a whole-file (or one-node) import: vertex and index bytes ready for the GPU.
struct ImportedMesh {
    VertexFormat format;
    std::vector<ImportedSubMesh> subMeshes;
    std::vector<BoneEntry> bones; // empty for static loads
    bool hasSkin = false;         // some mesh had bones (and the load is not static)
    BoundingBox bounds;
    std::uint32_t vertexCount = 0;
    std::uint32_t indexCount = 0;
    std::uint32_t indexSizeBytes = 2;
    std::vector<std::uint8_t> vertexBytes;
    std::vector<std::uint8_t> indexBytes;
};

} // namespace ilx
