/*
 * Uploads an imported mesh's packed bytes into one GPU vertex buffer and one index buffer, keeps
 * the CPU bytes beside them, and answers sub-mesh queries by index. The destructor releases both
 * buffers through the same context that created them.
 */
#include "engine/src/resources/Mesh.h"

#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/Skeleton.h"

namespace ilx {

Mesh::Mesh(RenderContext& context, std::string sourcePath, ImportedMesh imported, std::shared_ptr<Skeleton> skeleton)
    : context_(context),
      sourcePath_(std::move(sourcePath)),
      format_(std::make_shared<const VertexFormat>(imported.format)),
      skeleton_(std::move(skeleton)),
      bounds_(imported.bounds),
      vertexCount_(imported.vertexCount),
      stride_(imported.format.stride()),
      vertexBytes_(std::move(imported.vertexBytes)),
      indexBytes_(std::move(imported.indexBytes)) {
    // This runs in the body, after every member is initialized, so vertexBytes_ and indexBytes_
    // already hold the moved bytes; imported's byte vectors must not be read here.
    vertexBuffer_ = std::make_shared<VertexBuffer>(context_.createVertexBuffer(stride_, vertexCount_, vertexBytes_.data()));
    indexBuffer_ = std::make_shared<IndexBuffer>(
        context_.createIndexBuffer(imported.indexSizeBytes, imported.indexCount, indexBytes_.data()));
    subMeshes_.reserve(imported.subMeshes.size());
    // Only the SubMesh part is kept; each sub-mesh's name and bounds are dropped.
    for (ImportedSubMesh& sub : imported.subMeshes) subMeshes_.push_back(std::move(sub.subMesh));
}

Mesh::~Mesh() {
    context_.destroy(*vertexBuffer_);
    context_.destroy(*indexBuffer_);
}

std::shared_ptr<MaterialAsset> Mesh::subMeshMaterial(std::size_t index) const {
    // An index past the end gives a null material rather than throwing.
    return index < subMeshes_.size() ? subMeshes_[index].material : nullptr;
}

SubMeshRange Mesh::subMeshRange(std::size_t index) const {
    // An index past the end gives an empty-braced range.
    if (index >= subMeshes_.size()) return {};
    const SubMesh& sub = subMeshes_[index];
    return {sub.vertexOffset, sub.vertexCount, sub.indexOffset, sub.indexCount};
}

} // namespace ilx
