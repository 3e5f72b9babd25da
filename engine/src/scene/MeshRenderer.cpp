/*
 * Turns a mesh and its per-sub-mesh material slots into renderables. setMesh sets or clears the
 * mesh and sizes the slots to its sub-mesh count, the setMaterial overloads fill slots, and
 * setSubMeshFilter picks sub-meshes. collect reads all of these, plus the entity's Transform and
 * Animator on each call, to build one Renderable per passing sub-mesh.
 */
#include "engine/src/scene/MeshRenderer.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/Animator.h"
#include "engine/src/scene/Transform.h"

namespace ilx {

MeshRenderer::MeshRenderer(Entity owner, AssetLoader* loader) : Component(owner), loader_(loader) {}

bool MeshRenderer::setMesh(const std::string& path, bool isStatic, bool forceNormals) {
    // A null loader takes the same failure path as a failed load.
    std::shared_ptr<MeshAsset> loaded = loader_ ? loader_->loadMesh(path, isStatic, forceNormals) : nullptr;
    if (!loaded) {
        ILX_ERROR("[MeshRenderer::SetMesh] Failed to load mesh {}", path);
        // Clears the old mesh too, so a failed load leaves no mesh and no slots.
        setMesh(nullptr);
        return false;
    }
    setMesh(std::move(loaded));
    return true;
}

void MeshRenderer::setMesh(std::shared_ptr<MeshAsset> mesh) {
    mesh_ = std::move(mesh);
    // Every reset drops all earlier materials; a null mesh leaves zero slots.
    materials_.assign(mesh_ ? mesh_->subMeshCount() : 0, nullptr);
}

bool MeshRenderer::setMaterial(const std::string& path) {
    if (!mesh_) {
        ILX_WARN("[MeshRenderer::SetMaterial] {} has no mesh to put material {} on", entity.getName(), path);
        return false;
    }
    std::shared_ptr<MaterialAsset> material = loader_ ? loader_->loadMaterial(path) : nullptr;
    if (!material) {
        ILX_ERROR("[MeshRenderer::SetMaterial] Failed to load material {}", path);
        return false;
    }
    setMaterial(material);
    return true;
}

void MeshRenderer::setMaterial(const std::shared_ptr<MaterialAsset>& material) {
    for (auto& slot : materials_)
        slot = material;
}

void MeshRenderer::setMaterial(std::size_t slot, const std::shared_ptr<MaterialAsset>& material) {
    if (slot < materials_.size())
        materials_[slot] = material;
}

void MeshRenderer::setSubMeshFilter(int subMeshIndex, bool onlyThisSubMesh) {
    // Any negative index, such as -5, is stored as -1 and turns the filter off.
    filterIndex_ = subMeshIndex < 0 ? -1 : subMeshIndex;
    filterOnly_ = onlyThisSubMesh;
}

bool MeshRenderer::passesFilter(std::size_t subMesh) const {
    if (filterIndex_ < 0)
        return true;
    const bool isFiltered = subMesh == static_cast<std::size_t>(filterIndex_);
    // Example: filter index 2 with only=false passes sub-meshes 0, 1 and 3 but not 2.
    return filterOnly_ ? isFiltered : !isFiltered;
}

void MeshRenderer::collect(std::vector<Renderable>& renderables) const {
    if (!mesh_)
        return;
    glm::mat4 model(1.0f);
    if (Transform* transform = entity.getComponent<Transform>())
        model = transform->getWorldMatrix();
    if (useExtraMatrix)
        model = model * extraMatrix;

    const glm::mat4* bones = nullptr;
    std::size_t boneCount = 0;
    if (const Animator* animator = entity.getComponent<Animator>(); animator && !animator->getSkinningMatrices().empty()) {
        // Every renderable shares a pointer into the animator's matrices rather than a copy.
        bones = animator->getSkinningMatrices().data();
        boneCount = animator->getSkinningMatrices().size();
    }

    const std::uint32_t flags = (castsShadows ? renderableCastsShadows : 0u) | (receivesShadows ? renderableReceivesShadows : 0u);
    // Bounds of the whole mesh, computed once and given to every sub-mesh's renderable.
    const BoundingBox worldBounds = mesh_->bounds().transformed(model);
    const std::size_t count = mesh_->subMeshCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (!passesFilter(i))
            continue;
        Renderable r;
        r.mesh = mesh_;
        r.subMeshIndex = i;
        // An empty slot, or a sub-mesh beyond the slots, falls back to the mesh's own material.
        r.material = (i < materials_.size() && materials_[i]) ? materials_[i] : mesh_->subMeshMaterial(i);
        r.flags = flags;
        r.modelMatrix = model;
        r.boneMatrices = bones;
        r.boneCount = boneCount;
        r.worldBounds = worldBounds;
        renderables.push_back(std::move(r));
    }
}

} // namespace ilx
