#pragma once

#include "engine/src/scene/Component.h"
#include "engine/src/scene/RenderAssets.h"
#include "engine/src/scene/Renderable.h"

#include <glm/mat4x4.hpp>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace ilx {

// Draws a mesh at its entity's transform: one renderable per sub-mesh that passes the
// filter, with one material slot per sub-mesh (an empty slot uses the mesh's own material).
class MeshRenderer : public Component {
public:
    // `loader` is the resource manager; it must outlive the renderer. Null: nothing loads.
    MeshRenderer(Entity owner, AssetLoader* loader);

    // Loads the mesh; on success the material slots are reset to one empty slot per
    // sub-mesh. On failure logs "[MeshRenderer::SetMesh] Failed to load mesh {path}" and the
    // renderer keeps no mesh.
    bool setMesh(const std::string& path, bool isStatic, bool forceNormals);
    // A mesh loaded elsewhere (null clears); slots as above.
    void setMesh(std::shared_ptr<MeshAsset> mesh);
    const std::shared_ptr<MeshAsset>& getMesh() const { return mesh_; }

    // Only with a mesh: loads the material and puts it into every slot. On failure the slots
    // stay as they were.
    bool setMaterial(const std::string& path);
    // Every slot.
    void setMaterial(const std::shared_ptr<MaterialAsset>& material);
    // One slot; an index outside the slots is ignored.
    void setMaterial(std::size_t slot, const std::shared_ptr<MaterialAsset>& material);
    const std::vector<std::shared_ptr<MaterialAsset>>& getMaterials() const { return materials_; }

    // `subMeshIndex` -1 draws every sub-mesh; otherwise `onlyThisSubMesh` true draws just that
    // one and false every other one.
    void setSubMeshFilter(int subMeshIndex, bool onlyThisSubMesh);

    // Appends one renderable per sub-mesh that passes the filter (nothing without a mesh).
    void collect(std::vector<Renderable>& renderables) const;

    bool castsShadows = true;     // flag renderableCastsShadows
    bool receivesShadows = true;  // flag renderableReceivesShadows
    bool useExtraMatrix = false;  // model matrix = world matrix × extraMatrix
    glm::mat4 extraMatrix{1.0f};

private:
    bool passesFilter(std::size_t subMesh) const;

    AssetLoader* loader_;                                   // not owned
    std::shared_ptr<MeshAsset> mesh_;
    int filterIndex_ = -1;                                  // -1: every sub-mesh
    bool filterOnly_ = true;                                // true: only that sub-mesh; false: all but it
    std::vector<std::shared_ptr<MaterialAsset>> materials_; // one slot per sub-mesh
};

} // namespace ilx
