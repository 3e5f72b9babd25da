#pragma once

#include "engine/src/scene/BoundingBox.h"

#include <cstddef>
#include <memory>
#include <string>

namespace ilx {

// What the scene needs from the graphics resources, so that the mesh renderer works without
// them: the resource library's materials, meshes and manager implement these.

// A material, opaque to the scene.
class MaterialAsset {
public:
    virtual ~MaterialAsset() = default;
};

// A loaded mesh: its sub-meshes, their own materials and the bounding box of its vertices.
class MeshAsset {
public:
    virtual ~MeshAsset() = default;
    virtual std::size_t subMeshCount() const = 0;
    // The material the mesh file gives sub-mesh `index` (null when it has none).
    virtual std::shared_ptr<MaterialAsset> subMeshMaterial(std::size_t index) const = 0;
    // In the mesh's own space, metres.
    virtual BoundingBox bounds() const = 0;
};

// Loading through the resource manager. Both return null (after logging why) on failure.
class AssetLoader {
public:
    virtual ~AssetLoader() = default;
    // `isStatic` leaves skinning out; `forceNormals` recomputes normals.
    virtual std::shared_ptr<MeshAsset> loadMesh(const std::string& path, bool isStatic, bool forceNormals) = 0;
    virtual std::shared_ptr<MaterialAsset> loadMaterial(const std::string& path) = 0;
};

} // namespace ilx
