#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"

namespace ilx {

// "Skybox Pass": the sky cube map where nothing was drawn, tested against "SceneDepth" without
// writing it.
class SkyboxPass {
public:
    explicit SkyboxPass(RenderContext& context);
    void add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, Texture& sky);

private:
    RenderContext& context_;
    OwnedProgram program_;
};

} // namespace ilx
