#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/GeometryDrawer.h"
#include "engine/src/renderer/PassCommon.h"

namespace ilx {

// "GBuffer Pass": the opaque renderables into depth, normal, base colour and specular weight,
// emission, and metallic / roughness / occlusion / shading model (docs/renderer.md).
class GBufferPass {
public:
    explicit GBufferPass(RenderContext& context, GeometryDrawer& drawer) : context_(context), drawer_(drawer) {}
    // `opaque` must live until the graph has executed.
    void add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, const glm::mat4& viewProjection,
             const std::vector<const Renderable*>& opaque);

private:
    RenderContext& context_;
    GeometryDrawer& drawer_;
};

} // namespace ilx
