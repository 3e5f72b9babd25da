/*
 * Registers two full-screen passes with the frame graph. The first writes an RGBA16F reflections
 * texture from the frame uniform block, the G-buffer targets and the current HDR colour. The
 * second additively blends a given image onto the HDR colour. Both take their inputs from the
 * blackboard, so FrameData, GBufferData and SceneColorData must already be published. add
 * publishes ReflectionsData, and addColor replaces SceneColorData::hdr with the version it writes,
 * so later passes see the blended result.
 */
#include "engine/src/renderer/ReflectionsPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

#include <glad/gl.h>

namespace ilx {

ReflectionsPass::ReflectionsPass(RenderContext& context)
    : context_(context),
      ssr_(buildEngineProgram(context, "FullScreenTriangle.vert", "SSR.frag")),
      blit_(buildEngineProgram(context, "FullScreenTriangle.vert", "Blit.frag")) {}

void ReflectionsPass::add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent) {
    // Each blackboard lookup needs an earlier pass to have added that entry. The handles are
    // copied into locals, which the setup lambda captures by reference.
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const GBufferData gbuffer = blackboard.get<GBufferData>();
    const FrameGraphResource hdr = blackboard.get<SceneColorData>().hdr;
    struct Data {
        FrameGraphResource reflections;
    };
    // The reflections handle returned by the pass is stored straight into a new ReflectionsData
    // entry, so consumers look it up rather than receiving it from this call.
    blackboard.add<ReflectionsData>().reflections = graph.addCallbackPass<Data>(
        "Reflections",
        [&](Builder& builder, Data& data) {
            // Each read carries its binding type and slot through bindingFlags: uniform buffer 0
            // for the frame block, and texture slots 0 to 4 for depth, normal,
            // metallic-roughness-AO, albedo and HDR colour.
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(gbuffer.depth, bindingFlags(BindingType::Texture, 0));
            builder.read(gbuffer.normal, bindingFlags(BindingType::Texture, 1));
            builder.read(gbuffer.metallicRoughnessAO, bindingFlags(BindingType::Texture, 2));
            builder.read(gbuffer.albedo, bindingFlags(BindingType::Texture, 3));
            builder.read(hdr, bindingFlags(BindingType::Texture, 4));
            // The target is a new graph texture of the pass extent; writing it with
            // attachmentFlags lets the execute callback render into it.
            data.reflections = builder.write(
                builder.create<FrameGraphTexture>("Reflections", targetDesc(extent, PixelFormat::RGBA16F)), attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            // The target is cleared to all-zero before the draw, and extent is captured by value
            // so the callback does not depend on this function's frame.
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.reflections), .clearColor = glm::vec4(0.0f)}}});
            drawFullScreen(context_, *ssr_);
            context_.endRendering();
        }).reflections;
}

void ReflectionsPass::addColor(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                               FrameGraphResource image) {
    // The entry is taken by reference so the assignment below replaces the HDR handle seen by
    // every later pass.
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    // The pre-pass handle is kept because the pass writes to it and the graph hands back a new
    // version, which becomes SceneColorData::hdr.
    const FrameGraphResource hdr = sceneColor.hdr;
    struct Data {
        FrameGraphResource hdr;
    };
    sceneColor.hdr = graph.addCallbackPass<Data>(
        "AddColor",
        [&](Builder& builder, Data& data) {
            builder.read(image, bindingFlags(BindingType::Texture, 0));
            data.hdr = builder.write(hdr, attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            // No clearColor is given, so the existing HDR content is kept, which the additive
            // blend needs.
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.hdr)}}});
            GraphicsPipeline pipeline = fullScreenPipeline(*blit_);
            // Attachment 0 blends with ONE, ONE and FUNC_ADD on colour, so a destination of 0.5
            // plus an image value of 0.25 gives 0.75. The remaining factors apply to alpha.
            pipeline.blend[0] = {true, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ZERO, GL_ONE, GL_FUNC_ADD};
            context_.bindPipeline(context_.getPipeline(pipeline));
            // Three vertices with no vertex or index buffer, so draw issues a plain array draw and
            // positions come from the vertex shader alone.
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
        }).hdr;
}

} // namespace ilx
