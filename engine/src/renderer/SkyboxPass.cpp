/*
 * Adds the sky to the frame graph. It imports the caller's cube map as a graph resource, reads the
 * frame uniform block, the sky and the G-buffer depth, and writes the scene HDR target in place.
 * Later passes that take `SceneColorData::hdr` from the blackboard then get the version with the
 * sky in it.
 */
#include "engine/src/renderer/SkyboxPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

#include <glad/gl.h>

namespace ilx {

SkyboxPass::SkyboxPass(RenderContext& context)
    : context_(context), program_(buildEngineProgram(context, "Skybox.vert", "Skybox.frag")) {}

void SkyboxPass::add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, Texture& sky) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const FrameGraphResource depth = blackboard.get<GBufferData>().depth;
    FrameGraphTexture::Desc skyDesc;
    skyDesc.extent = sky.extent();
    skyDesc.format = sky.pixelFormat();
    skyDesc.cubemap = true;
    // The graph keeps a pointer to `sky`, so the texture must live until the graph has executed.
    const FrameGraphResource skyId = graph.import<FrameGraphTexture>("Skybox", skyDesc, FrameGraphTexture{&sky, nullptr});
    const FrameGraphResource hdr = sceneColor.hdr;
    struct Data {
        FrameGraphResource hdr, depth;
    };
    // Writing `hdr` makes a new version of it, and storing that version back in the blackboard
    // record makes later readers run after this pass.
    sceneColor.hdr = graph.addCallbackPass<Data>(
        "Skybox Pass",
        [&](Builder& builder, Data& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(skyId, bindingFlags(BindingType::Texture, 0));
            data.depth = builder.read(depth, attachmentFlags);
            data.hdr = builder.write(hdr, attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.hdr)}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth)}});
            GraphicsPipeline pipeline = fullScreenPipeline(*program_);
            // Depth test on with less-or-equal and depth writes off: sky fragments pass only where
            // they are not behind the stored depth, and "SceneDepth" is left as it was.
            pipeline.depthStencil = {true, false, GL_LEQUAL};
            context_.bindPipeline(context_.getPipeline(pipeline));
            // There is no vertex or index buffer; three vertices make the single full-screen
            // triangle.
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
        }).hdr;
}

} // namespace ilx
