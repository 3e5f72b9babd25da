/*
 * Builds position-and-normal meshes in code and uploads them once. The constructor sets up a
 * 24-byte, two-attribute format, fills a vertex buffer and a 32-bit index buffer, records one
 * range over everything, and grows the bounds around each position. box, plane and sphere only
 * generate vertex and index lists and pass them to the constructor. The destructor frees both
 * buffers through the context.
 */
#include "engine/src/renderer/PrimitiveMesh.h"

#include "engine/src/renderer/RenderContext.h"

#include <glm/gtc/constants.hpp>

#include <algorithm>
#include <cmath>

namespace ilx {

PrimitiveMesh::PrimitiveMesh(RenderContext& context, const std::vector<Vertex>& vertices,
                             const std::vector<std::uint32_t>& indices, std::shared_ptr<MaterialAsset> material)
    : context_(context), material_(std::move(material)) {
    format_.addAttribute(locationPosition, VertexAttributeType::Float3).addAttribute(locationNormal, VertexAttributeType::Float3);
    // Ties the struct to the two Float3 attributes, so the uploaded bytes match the format's
    // stride.
    static_assert(sizeof(Vertex) == 24);
    vertexBuffer_ = context.createVertexBuffer(format_.stride(), vertices.size(), vertices.data());
    // An index size of 4 bytes, matching std::uint32_t.
    indexBuffer_ = context.createIndexBuffer(4, indices.size(), indices.data());
    range_ = {0, static_cast<std::uint32_t>(vertices.size()), 0, static_cast<std::uint32_t>(indices.size())};
    for (const Vertex& v : vertices) {
        bounds_.extend(v.position);
    }
}

PrimitiveMesh::~PrimitiveMesh() {
    context_.destroy(vertexBuffer_);
    context_.destroy(indexBuffer_);
}

std::shared_ptr<PrimitiveMesh> PrimitiveMesh::box(RenderContext& context, const glm::vec3& h,
                                                  std::shared_ptr<MaterialAsset> material) {
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    // Each face: its normal and two in-plane axes with u × v = normal.
    const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const glm::vec3& n : normals) {
        // Top and bottom faces take u along ±Z; side faces take u = (−n.z, 0, n.x), which is
        // perpendicular to n.
        const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(0, 0, n.y) : glm::vec3(-n.z, 0, n.x);
        const glm::vec3 v = glm::cross(n, u);
        const auto base = static_cast<std::uint32_t>(vertices.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            // Scales component-wise by the half extents. On +X (u = +Z, v = −Y) with h = (1, 2,
            // 3), corner (1, −1) lands at (1, 2, 3). Each face keeps its own four vertices, so
            // normals stay flat.
            vertices.push_back({(n + u * c[0] + v * c[1]) * h, n});
        }
        // u, v, n right-handed when u × v = n; wind so the front face is counter-clockwise.
        const bool ccw = glm::dot(glm::cross(u, v), n) > 0.0f;
        if (ccw) {
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        } else {
            indices.insert(indices.end(), {base, base + 2, base + 1, base, base + 3, base + 2});
        }
    }
    return std::make_shared<PrimitiveMesh>(context, vertices, indices, std::move(material));
}

std::shared_ptr<PrimitiveMesh> PrimitiveMesh::plane(RenderContext& context, float s,
                                                    std::shared_ptr<MaterialAsset> material) {
    const glm::vec3 up(0, 1, 0);
    // The first triangle's normal comes out as +Y for positive s, so both triangles are
    // counter-clockwise when seen from above.
    const std::vector<Vertex> vertices = {{{-s, 0, -s}, up}, {{-s, 0, s}, up}, {{s, 0, s}, up}, {{s, 0, -s}, up}};
    return std::make_shared<PrimitiveMesh>(context, vertices, std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3},
                                           std::move(material));
}

std::shared_ptr<PrimitiveMesh> PrimitiveMesh::sphere(RenderContext& context, float radius, int rings, int segments,
                                                     std::shared_ptr<MaterialAsset> material) {
    // At least 2 rings and 3 segments, the fewest that enclose any volume.
    rings = std::max(rings, 2);
    segments = std::max(segments, 3);
    std::vector<Vertex> vertices;
    std::vector<std::uint32_t> indices;
    // Produces (rings + 1) × (segments + 1) vertices. Theta runs from 0 at the +Y pole down to pi.
    // The last segment repeats the first, so the seam has its own copy; the defaults give 25 × 49
    // = 1225 vertices.
    for (int ring = 0; ring <= rings; ++ring) {
        const float theta = glm::pi<float>() * static_cast<float>(ring) / static_cast<float>(rings);
        for (int segment = 0; segment <= segments; ++segment) {
            const float phi = glm::two_pi<float>() * static_cast<float>(segment) / static_cast<float>(segments);
            const glm::vec3 n(std::sin(theta) * std::cos(phi), std::cos(theta), -std::sin(theta) * std::sin(phi));
            vertices.push_back({n * radius, n});
        }
    }
    const auto stride = static_cast<std::uint32_t>(segments + 1);
    for (int ring = 0; ring < rings; ++ring) {
        for (int segment = 0; segment < segments; ++segment) {
            const std::uint32_t a = static_cast<std::uint32_t>(ring) * stride + static_cast<std::uint32_t>(segment);
            // b is the same segment one ring lower. At the poles one edge has zero length, so
            // those triangles have no area.
            const std::uint32_t b = a + stride;
            // Counter-clockwise seen from outside.
            indices.insert(indices.end(), {a, b, a + 1, a + 1, b, b + 1});
        }
    }
    // The default sizes give 24 × 48 × 6 = 6912 indices.
    return std::make_shared<PrimitiveMesh>(context, vertices, indices, std::move(material));
}

} // namespace ilx
