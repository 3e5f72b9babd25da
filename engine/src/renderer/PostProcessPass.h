#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"

#include <functional>
#include <string>

namespace ilx {

// A full-screen pass that reads one image and writes a new one of the given format (a pass
// never samples its own target): FXAA, when something is drawn over its result before the final
// composition.
class PostProcessPass {
public:
    PostProcessPass(RenderContext& context, std::string passName, std::string outputName, const std::string& fragmentPath);
    // `setUniforms` runs on the program before the draw.
    FrameGraphResource add(FrameGraph& graph, FrameGraphResource input, Extent2D extent, PixelFormat format,
                           std::function<void(const ShaderProgram&)> setUniforms = {});
    const ShaderProgram& program() const { return *program_; }

private:
    RenderContext& context_;
    std::string passName_;
    std::string outputName_;
    OwnedProgram program_;
};

} // namespace ilx
