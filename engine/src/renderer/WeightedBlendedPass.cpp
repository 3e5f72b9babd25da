/*
 * Weighted blended transparency in two passes. `add` draws the translucent renderables into an
 * accumulation target and a revealage target, tested against scene depth without writing it, and
 * records both targets on the blackboard. `addComposition` reads `WeightedBlendedData` and blends
 * the result over the scene HDR target in place, so it must follow `add` in the same frame.
 */
#include "engine/src/renderer/WeightedBlendedPass.h"

#include "engine/src/renderer/DeferredLightingPass.h"
#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

#include <glad/gl.h>

namespace ilx {

WeightedBlendedPass::WeightedBlendedPass(RenderContext& context, GeometryDrawer& drawer)
    : context_(context),
      drawer_(drawer),
      composition_(buildEngineProgram(context, "FullScreenTriangle.vert", "TransparencyCompositionPass.frag")) {}

void WeightedBlendedPass::add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                              const glm::mat4& viewProjection, const std::vector<const Renderable*>& translucent) {
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const FrameGraphResource depth = blackboard.get<GBufferData>().depth;
    struct Data {
        FrameGraphResource accum, reveal, depth;
    };
    const Data& out = graph.addCallbackPass<Data>(
        "WeightedBlended OIT",
        [&](Builder& builder, Data& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            // The lighting inputs are declared as reads of this pass, so the passes that produce
            // them are ordered before it.
            readLightingInputs(builder, blackboard, true, false);
            data.depth = builder.read(depth, attachmentFlags);
            data.accum = builder.write(builder.create<FrameGraphTexture>("Accum", targetDesc(extent, PixelFormat::RGBA16F)),
                                       attachmentFlags);
            data.reveal = builder.write(builder.create<FrameGraphTexture>("Reveal", targetDesc(extent, PixelFormat::R8_UNorm)),
                                        attachmentFlags);
        },
        [this, extent, viewProjection, &translucent](const Data& data, FrameGraphPassResources& resources, void*) {
            // Pooled targets come back dirty: Accum starts at 0, Reveal at 1.
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.accum), .clearColor = glm::vec4(0.0f)},
                                                          {.image = &textureOf(resources, data.reveal), .clearColor = glm::vec4(1.0f)}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth)}});
            GeometryDrawer::DrawState state;
            state.pass = GeometryPass::WeightedBlended;
            state.viewProjection = viewProjection;
            // The depth test rejects translucent fragments behind opaque geometry. Because depth
            // writes are off, translucent surfaces never hide one another, which keeps the result
            // independent of draw order.
            state.depthStencil = {true, false, GL_LESS};
            // Accum adds the colour and alpha of every fragment that passes the depth test.
            state.blend[0] = {true, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD};
            // Reveal is multiplied by one minus each fragment's output. Outputs of 0.5 and then
            // 0.25 take it from 1 to 0.5 and then to 0.375; the order of the two does not change
            // the result.
            state.blend[1] = {true, GL_ZERO, GL_ONE_MINUS_SRC_COLOR, GL_FUNC_ADD, GL_ZERO, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD};
            drawer_.draw(translucent, state);
            context_.endRendering();
        });
    // These are the handles that `addComposition` later reads back from the blackboard.
    WeightedBlendedData& record = blackboard.add<WeightedBlendedData>();
    record.accum = out.accum;
    record.reveal = out.reveal;
}

void WeightedBlendedPass::addComposition(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    // The record is copied, so the handles stay fixed even if the blackboard changes later.
    const WeightedBlendedData layer = blackboard.get<WeightedBlendedData>();
    const FrameGraphResource hdr = sceneColor.hdr;
    struct Data {
        FrameGraphResource hdr;
    };
    sceneColor.hdr = graph.addCallbackPass<Data>(
        "TransparencyComposition",
        [&](Builder& builder, Data& data) {
            builder.read(layer.accum, bindingFlags(BindingType::Texture, 0));
            builder.read(layer.reveal, bindingFlags(BindingType::Texture, 1));
            // The HDR colour is written in place; the new version replaces `sceneColor.hdr` for
            // later passes.
            data.hdr = builder.write(hdr, attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.hdr)}}});
            GraphicsPipeline pipeline = fullScreenPipeline(*composition_);
            // The composite is blended over the scene by its alpha, and the destination alpha is
            // replaced by the source alpha.
            pipeline.blend[0] = {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ONE, GL_ZERO, GL_FUNC_ADD};
            context_.bindPipeline(context_.getPipeline(pipeline));
            // There is no vertex or index buffer; three vertices make the single full-screen
            // triangle.
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
        }).hdr;
}

} // namespace ilx
