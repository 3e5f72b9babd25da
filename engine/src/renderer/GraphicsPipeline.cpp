/*
 * Folds the pipeline's fields into one FNV-1a value, in a fixed order. These are the program,
 * vertex array, vertex-format hash and topology, then the depth, polygon, cull, clamp and scissor
 * settings, then all four blend states.
 */
#include "engine/src/renderer/GraphicsPipeline.h"

#include "engine/src/renderer/Fnv1a.h"

namespace ilx {

std::uint64_t GraphicsPipeline::hash() const {
    Fnv1a h;
    h.add(program).add(vertexArray).add(vertexFormat.hash()).add(topology);
    h.add(depthStencil.depthTest).add(depthStencil.depthWrite).add(depthStencil.depthCompareOp);
    h.add(rasterizer.polygonMode).add(rasterizer.cullMode).add(rasterizer.depthClamp).add(rasterizer.scissorTest);
    for (const BlendState& b : blend) {
        h.add(b.enabled).add(b.srcColor).add(b.dstColor).add(b.colorOp).add(b.srcAlpha).add(b.dstAlpha).add(b.alphaOp);
    }
    return h.value();
}

} // namespace ilx
