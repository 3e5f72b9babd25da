#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"

#include <glm/vec3.hpp>

#include <vector>

namespace ilx {

// "SSAO": hemisphere samples (KERNEL_SIZE) against the depth buffer into "SSAO" (R8, 1 where
// nothing occludes), then a horizontal and a vertical blur ("Blurred") replace it in SSAOData.
class SSAOPass {
public:
    SSAOPass(RenderContext& context, std::uint32_t kernelSize = 32);
    ~SSAOPass();
    SSAOPass(const SSAOPass&) = delete;
    SSAOPass& operator=(const SSAOPass&) = delete;

    void add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent);

    // The fixed kernel: points in the +Z hemisphere, denser near the centre.
    static std::vector<glm::vec3> makeKernel(std::uint32_t size);

private:
    RenderContext& context_;
    OwnedProgram program_;
    Texture noise_;
};

// "Horizontal" / "Vertical" Gaussian blur ("Blur.frag") of one image into a new one.
class BlurPass {
public:
    explicit BlurPass(RenderContext& context);
    FrameGraphResource add(FrameGraph& graph, FrameGraphResource input, Extent2D extent, PixelFormat format,
                           bool horizontal, float scale = 1.0f);

private:
    RenderContext& context_;
    OwnedProgram program_;
};

} // namespace ilx
