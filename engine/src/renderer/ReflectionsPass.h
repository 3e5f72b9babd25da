#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"

namespace ilx {

// Screen-space reflections: "Reflections" ("SSR.frag") marches the G-buffer's reflected rays
// into "Reflections" (RGBA16F); "AddColor" ("Blit.frag", additive) adds an image to the HDR
// colour.
class ReflectionsPass {
public:
    explicit ReflectionsPass(RenderContext& context);
    void add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent);
    // Adds `image` to SceneColorData::hdr.
    void addColor(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, FrameGraphResource image);

private:
    RenderContext& context_;
    OwnedProgram ssr_;
    OwnedProgram blit_;
};

} // namespace ilx
