#pragma once

#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/resources/ImportedMesh.h"

#include <memory>
#include <string>
#include <vector>

namespace ilx {

class RenderContext;
class Skeleton;

// A mesh loaded from a file: one vertex buffer and one index buffer shared by its sub-meshes,
// with CPU copies of both. The render context must outlive the mesh (the application clears
// the resource manager before it destroys the context).
class Mesh final : public RenderMesh {
public:
    Mesh(RenderContext& context, std::string sourcePath, ImportedMesh imported, std::shared_ptr<Skeleton> skeleton);
    ~Mesh() override;
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    const std::string& sourcePath() const { return sourcePath_; }
    void setSourcePath(std::string path) { sourcePath_ = std::move(path); }
    const std::shared_ptr<const VertexFormat>& sharedVertexFormat() const { return format_; }
    const std::vector<SubMesh>& subMeshes() const { return subMeshes_; }
    const std::shared_ptr<Skeleton>& skeleton() const { return skeleton_; }
    std::uint32_t vertexCount() const { return vertexCount_; }
    std::uint32_t stride() const { return stride_; }
    const std::vector<std::uint8_t>& vertexBytes() const { return vertexBytes_; }
    const std::vector<std::uint8_t>& indexBytes() const { return indexBytes_; }

    // MeshAsset
    std::size_t subMeshCount() const override { return subMeshes_.size(); }
    std::shared_ptr<MaterialAsset> subMeshMaterial(std::size_t index) const override;
    BoundingBox bounds() const override { return bounds_; }
    // RenderMesh
    const VertexFormat& vertexFormat() const override { return *format_; }
    const VertexBuffer& vertexBuffer() const override { return *vertexBuffer_; }
    const IndexBuffer* indexBuffer() const override { return indexBuffer_.get(); }
    SubMeshRange subMeshRange(std::size_t index) const override;

private:
    RenderContext& context_;
    std::string sourcePath_;
    std::shared_ptr<const VertexFormat> format_;
    std::shared_ptr<VertexBuffer> vertexBuffer_;
    std::shared_ptr<IndexBuffer> indexBuffer_;
    std::vector<SubMesh> subMeshes_;
    std::shared_ptr<Skeleton> skeleton_;
    BoundingBox bounds_;
    std::uint32_t vertexCount_ = 0;
    std::uint32_t stride_ = 0;
    std::vector<std::uint8_t> vertexBytes_;
    std::vector<std::uint8_t> indexBytes_;
};

} // namespace ilx
