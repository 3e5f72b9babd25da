/*
 * Declares the geometry pass, which fills five full-extent transient targets for later passes.
 * Setup reads the frame block published under FrameData, creates and writes the targets, and the
 * returned ids are published under GBufferData. The execute callback clears the targets and draws
 * the opaque list into them.
 */
#include "engine/src/renderer/GBufferPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

namespace ilx {

void GBufferPass::add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                      const glm::mat4& viewProjection, const std::vector<const Renderable*>& opaque) {
    // get throws std::out_of_range when there is no FrameData record, so the pass that publishes
    // the frame block must be added first.
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    blackboard.add<GBufferData>() = graph.addCallbackPass<GBufferData>(
        "GBuffer Pass",
        [&](Builder& builder, GBufferData& data) {
            // The read hook binds the frame block to uniform block 0 just before this pass runs.
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            auto make = [&](const char* name, PixelFormat format) {
                // Attachment flags make the hooks bind nothing, because beginRendering attaches
                // the target. Writing a target that this pass created returns the same id.
                return builder.write(builder.create<FrameGraphTexture>(name, targetDesc(extent, format)), attachmentFlags);
            };
            data.depth = make("SceneDepth", PixelFormat::Depth24);
            data.normal = make("Normal", PixelFormat::RGB16F);
            data.albedo = make("Albedo SpecularWeight", PixelFormat::RGBA8_UNorm);
            data.emissive = make("Emissive", PixelFormat::RGB16F);
            data.metallicRoughnessAO = make("Metallic Roughness AO", PixelFormat::RGBA8_UNorm);
        },
        [this, extent, viewProjection, &opaque](const GBufferData& data, FrameGraphPassResources& resources, void*) {
            const glm::vec4 zero(0.0f);
            // Colours clear to zero and depth to 1.0, the far end of the default depth range. The
            // colour targets are listed as attachments 0 to 3.
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.normal), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.albedo), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.emissive), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.metallicRoughnessAO), .clearColor = zero}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth), .clearDepth = 1.0f}});
            GeometryDrawer::DrawState state;
            state.pass = GeometryPass::GBuffer;
            state.viewProjection = viewProjection;
            drawer_.draw(opaque, state);
            context_.endRendering();
        });
}

} // namespace ilx
