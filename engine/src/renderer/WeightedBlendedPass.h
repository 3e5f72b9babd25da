#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/GeometryDrawer.h"
#include "engine/src/renderer/PassCommon.h"

namespace ilx {

// Weighted blended order-independent transparency: "WeightedBlended OIT" draws the translucent
// renderables, lit, into "Accum" (RGBA16F, cleared to 0, added) and "Reveal" (R8, cleared to 1,
// multiplied by 1 − alpha), depth-tested against "SceneDepth" without writing it;
// "TransparencyComposition" blends their weighted average over the HDR colour.
class WeightedBlendedPass {
public:
    WeightedBlendedPass(RenderContext& context, GeometryDrawer& drawer);
    // `translucent` must live until the graph has executed.
    void add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, const glm::mat4& viewProjection,
             const std::vector<const Renderable*>& translucent);
    void addComposition(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent);

private:
    RenderContext& context_;
    GeometryDrawer& drawer_;
    OwnedProgram composition_;
};

} // namespace ilx
