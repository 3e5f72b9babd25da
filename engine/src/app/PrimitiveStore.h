#pragma once

#include "engine/src/renderer/PrimitiveMesh.h"

#include <memory>

namespace ilx {

// The built-in meshes applications draw without files.
struct PrimitiveStore {
    // `context` must outlive the store.
    explicit PrimitiveStore(RenderContext& context);

    std::shared_ptr<PrimitiveMesh> box;    // half extent 1
    std::shared_ptr<PrimitiveMesh> plane;  // 1 m half size, facing +Y
    std::shared_ptr<PrimitiveMesh> sphere; // radius 1, 19 rings × 37 segments
};

// Radius 1; `rings` rows of vertices from pole to pole, `segments` columns (the last repeats
// the first, for texture seams).
std::shared_ptr<PrimitiveMesh> makeUvSphere(RenderContext& context, int rings, int segments);

} // namespace ilx
