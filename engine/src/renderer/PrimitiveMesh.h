#pragma once

#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/scene/BoundingBox.h"

#include <glm/vec3.hpp>

#include <memory>
#include <vector>

namespace ilx {

class RenderContext;

// A one-sub-mesh mesh of positions and normals built in code (boxes, ground planes), for
// scenes that need no mesh file.
class PrimitiveMesh final : public RenderMesh {
public:
    struct Vertex {
        glm::vec3 position; // metres, mesh space
        glm::vec3 normal;
    };

    // `context` must outlive the mesh.
    PrimitiveMesh(RenderContext& context, const std::vector<Vertex>& vertices, const std::vector<std::uint32_t>& indices,
                  std::shared_ptr<MaterialAsset> material = nullptr);
    ~PrimitiveMesh() override;

    // A box of the given half extents around the origin, faces outward, counter-clockwise.
    static std::shared_ptr<PrimitiveMesh> box(RenderContext& context, const glm::vec3& halfExtent,
                                              std::shared_ptr<MaterialAsset> material = nullptr);
    // A square in the XZ plane facing +Y.
    static std::shared_ptr<PrimitiveMesh> plane(RenderContext& context, float halfSize,
                                                std::shared_ptr<MaterialAsset> material = nullptr);

    // A UV sphere of `rings` × `segments` quads around the origin, faces outward.
    static std::shared_ptr<PrimitiveMesh> sphere(RenderContext& context, float radius, int rings = 24, int segments = 48,
                                                 std::shared_ptr<MaterialAsset> material = nullptr);

    std::size_t subMeshCount() const override { return 1; }
    std::shared_ptr<MaterialAsset> subMeshMaterial(std::size_t) const override { return material_; }
    BoundingBox bounds() const override { return bounds_; }
    const VertexFormat& vertexFormat() const override { return format_; }
    const VertexBuffer& vertexBuffer() const override { return vertexBuffer_; }
    const IndexBuffer* indexBuffer() const override { return &indexBuffer_; }
    SubMeshRange subMeshRange(std::size_t) const override { return range_; }

private:
    RenderContext& context_;
    VertexFormat format_;
    VertexBuffer vertexBuffer_;
    IndexBuffer indexBuffer_;
    SubMeshRange range_;
    BoundingBox bounds_;
    std::shared_ptr<MaterialAsset> material_;
};

} // namespace ilx
