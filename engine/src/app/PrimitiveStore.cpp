/*
 * Builds the unit UV sphere and the store of shared built-in meshes, which the store creates once
 * from a render context.
 */
#include "engine/src/app/PrimitiveStore.h"

#include <cmath>
#include <numbers>

namespace ilx {

std::shared_ptr<PrimitiveMesh> makeUvSphere(RenderContext& context, int rings, int segments) {
    std::vector<PrimitiveMesh::Vertex> vertices;
    std::vector<std::uint32_t> indices;
    for (int r = 0; r < rings; ++r) {
        // Rows step evenly from polar 0 (top, y = 1) to π (bottom). With 19 rings that is 10° per
        // row, and 37 segments give 10° per column, the last at 2π repeating the first. On a unit
        // sphere the position also serves as the normal.
        const double polar = std::numbers::pi * r / (rings - 1);
        for (int s = 0; s < segments; ++s) {
            const double azimuth = 2.0 * std::numbers::pi * s / (segments - 1);
            const glm::vec3 p(static_cast<float>(std::sin(polar) * std::cos(azimuth)), static_cast<float>(std::cos(polar)),
                              static_cast<float>(std::sin(polar) * std::sin(azimuth)));
            vertices.push_back({p, p});
        }
    }
    for (int r = 0; r + 1 < rings; ++r) {
        for (int s = 0; s + 1 < segments; ++s) {
            const auto a = static_cast<std::uint32_t>(r * segments + s), b = a + 1;
            const auto c = a + static_cast<std::uint32_t>(segments), d = c + 1;
            // Counter-clockwise from outside.
            if (r != 0) indices.insert(indices.end(), {a, b, c});
            if (r + 2 != rings) indices.insert(indices.end(), {b, d, c});
        }
    }
    return std::make_shared<PrimitiveMesh>(context, vertices, indices);
}

PrimitiveStore::PrimitiveStore(RenderContext& context)
    : box(PrimitiveMesh::box(context, glm::vec3(1.0f))),
      plane(PrimitiveMesh::plane(context, 1.0f)),
      sphere(makeUvSphere(context, 19, 37)) {}

} // namespace ilx
