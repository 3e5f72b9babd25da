/*
 * Adds one full-screen pass to a frame graph. The pass samples an input texture on unit 0 and
 * renders into a newly created target, whose id add returns.
 */
#include "engine/src/renderer/PostProcessPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"

namespace ilx {

PostProcessPass::PostProcessPass(RenderContext& context, std::string passName, std::string outputName,
                                 const std::string& fragmentPath)
    : context_(context),
      passName_(std::move(passName)),
      outputName_(std::move(outputName)),
      program_(buildEngineProgram(context, "FullScreenTriangle.vert", fragmentPath)) {}

FrameGraphResource PostProcessPass::add(FrameGraph& graph, FrameGraphResource input, Extent2D extent, PixelFormat format,
                                        std::function<void(const ShaderProgram&)> setUniforms) {
    struct Data {
        FrameGraphResource output;
    };
    return graph.addCallbackPass<Data>(
        passName_,
        [&](Builder& builder, Data& data) {
            builder.read(input, bindingFlags(BindingType::Texture, 0));
            // The id kept is the written version of the new target, which is the version later
            // passes read.
            data.output = builder.write(builder.create<FrameGraphTexture>(outputName_, targetDesc(extent, format)), attachmentFlags);
        },
        [this, extent, setUniforms = std::move(setUniforms)](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
            if (setUniforms) {
                setUniforms(*program_);
            }
            drawFullScreen(context_, *program_);
            context_.endRendering();
        }).output;
}

} // namespace ilx
