// The passes over the tone-mapped image and the final composition.
#include "engine/src/renderer/WorldRenderer.h"

#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/scene/PerspectiveCamera.h"

#include <glad/gl.h>

#include <string>
#include <vector>

namespace ilx {

// Draws every visible renderable as unculled, undepth-tested lines onto the tone-mapped image.
void WorldRenderer::addWireframePass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                     const glm::mat4& viewProjection) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    struct Data {
        FrameGraphResource ldr;
    };
    // Copies the current handle before `sceneColor.ldr` is overwritten with this pass's output;
    // the setup lambda captures by reference.
    const FrameGraphResource ldr = sceneColor.ldr;
    // The new version of the image replaces `ldr`, so the next overlay draws on top of this one.
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "Wireframe Pass",
        [&](Builder& builder, Data& data) { data.ldr = builder.write(ldr, attachmentFlags); },
        [this, extent, viewProjection](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.ldr)}}});
            GeometryDrawer::DrawState state;
            state.pass = GeometryPass::Wireframe;
            state.viewProjection = viewProjection;
            state.depthStencil = {false, false, GL_LESS};
            state.polygonMode = GL_LINE;
            state.cullFaces = false;
            // Draws `visible_`, not `opaque_`, which wireframe mode emptied.
            drawer_->draw(visible_, state);
            context_.endRendering();
        }).ldr;
}

void WorldRenderer::addDebugDrawPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                     const PerspectiveCamera& camera, std::int64_t nowMs) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    // The G-buffer depth is bound as a read-only depth attachment so depth-tested shapes are
    // hidden behind scene geometry.
    const FrameGraphResource depth = blackboard.get<GBufferData>().depth;
    struct Data {
        FrameGraphResource ldr;
        FrameGraphResource depth;
    };
    const FrameGraphResource ldr = sceneColor.ldr;
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "DebugDrawPass Pass",
        [&](Builder& builder, Data& data) {
            data.depth = builder.read(depth, attachmentFlags);
            data.ldr = builder.write(ldr, attachmentFlags);
        },
        [this, extent, &camera, nowMs](const Data& data, FrameGraphPassResources& resources, void*) {
            // Depth-tested shapes test against the scene's depth without changing it.
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.ldr)}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth)}});
            // With no interface set, the camera is left as it was, but the queue is still flushed.
            if (debugDraw_) {
                debugDraw_->setCamera(camera.getViewProjection(), static_cast<int>(extent.width),
                                      static_cast<int>(extent.height));
            }
            dd::flush(nowMs);
            context_.endRendering();
        }).ldr;
}

void WorldRenderer::addHdrCapturePass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent) {
    const FrameGraphResource hdr = blackboard.get<SceneColorData>().hdr;
    FrameGraphTexture::Desc desc;
    // The imported texture keeps its own extent and format; the blit covers the frame's extent.
    desc.extent = hdrCapture_->extent();
    desc.format = hdrCapture_->pixelFormat();
    const FrameGraphResource target = graph.import<FrameGraphTexture>("CapturedHDR", desc, FrameGraphTexture{hdrCapture_, nullptr});
    struct Data {
        FrameGraphResource target;
    };
    graph.addCallbackPass<Data>(
        "CaptureHDR",
        [&](Builder& builder, Data& data) {
            // The HDR colour is bound to texture unit 0, where the blit program samples it.
            builder.read(hdr, bindingFlags(BindingType::Texture, 0));
            data.target = builder.write(target, attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.target)}}});
            drawFullScreen(context_, **blit_);
            context_.endRendering();
        });
}

void WorldRenderer::addVisualizeCascadesPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const FrameGraphResource depth = blackboard.get<GBufferData>().depth;
    const FrameGraphResource cascades = blackboard.get<ShadowMapData>().cascades;
    const FrameGraphResource ldr = sceneColor.ldr;
    struct Data {
        FrameGraphResource ldr;
    };
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "VisualizeCascades",
        [&](Builder& builder, Data& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(cascades, bindingFlags(BindingType::UniformBuffer, 1));
            builder.read(depth, bindingFlags(BindingType::Texture, 0));
            data.ldr = builder.write(ldr, attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.ldr)}}});
            // Cascade colours are alpha-blended over the image. The alpha factors ZERO and ONE
            // keep the destination alpha unchanged.
            GraphicsPipeline pipeline = fullScreenPipeline(**visualizeCascades_);
            pipeline.blend[0] = {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_FUNC_ADD, GL_ZERO, GL_ONE, GL_FUNC_ADD};
            context_.bindPipeline(context_.getPipeline(pipeline));
            // Three vertices with no buffers: a full-screen triangle.
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
        }).ldr;
}

const ShaderProgram& WorldRenderer::finalCompositionProgram(unsigned shownMode, bool fxaa, bool vignette) {
    // The low two bits hold the FXAA and vignette flags and the mode sits above them. Mode 3 with
    // vignette only gives 3×4+2 = 14, so every combination gets its own key.
    const unsigned key = shownMode * 4 + (fxaa ? 1 : 0) + (vignette ? 2 : 0);
    auto found = finalComposition_.find(key);
    if (found == finalComposition_.end()) {
        std::vector<std::string> defines{"OUTPUT_MODE " + std::to_string(shownMode)};
        if (fxaa) defines.emplace_back("WITH_FXAA 1");
        if (vignette) defines.emplace_back("WITH_VIGNETTE 1");
        // Built only on a miss; a build failure throws out of here, during construction or inside
        // the frame's try block.
        found = finalComposition_
                    .emplace(key, buildEngineProgram(context_, "FullScreenTriangle.vert", "FinalPass.frag", defines))
                    .first;
    }
    // `std::map` elements do not move when other keys are inserted, so callers may keep this
    // reference.
    return *found->second;
}

void WorldRenderer::addFinalCompositionPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                            RenderSettings::OutputMode mode, bool fxaa, bool vignette) {
    using Mode = RenderSettings::OutputMode;
    // Copies of the blackboard entries; the later `get` calls do not change them.
    const GBufferData gbuffer = blackboard.get<GBufferData>();
    const SceneColorData sceneColor = blackboard.get<SceneColorData>();
    FrameGraphResource input = sceneColor.ldr;
    switch (mode) {
    case Mode::Depth: input = gbuffer.depth; break;
    case Mode::Emissive: input = gbuffer.emissive; break;
    case Mode::BaseColor: input = gbuffer.albedo; break;
    case Mode::Normal: input = gbuffer.normal; break;
    case Mode::Metallic:
    case Mode::Roughness:
    case Mode::AmbientOcclusion: input = gbuffer.metallicRoughnessAO; break;
    case Mode::SSAO: input = blackboard.get<SSAOData>().ssao; break;
    case Mode::BrightColor: input = blackboard.get<BrightColorData>().brightColor; break;
    case Mode::Reflections:
        if (blackboard.has<ReflectionsData>()) input = blackboard.get<ReflectionsData>().reflections;
        break;
    case Mode::Accum:
        if (blackboard.has<WeightedBlendedData>()) input = blackboard.get<WeightedBlendedData>().accum;
        break;
    case Mode::Reveal:
        if (blackboard.has<WeightedBlendedData>()) input = blackboard.get<WeightedBlendedData>().reveal;
        break;
    case Mode::LightHeatmap: input = blackboard.get<LightCullingData>().debugMap; break;
    case Mode::HDR: input = sceneColor.hdr; break;
    default: break;
    }
    // The shown mode comes from the chosen input, not from `mode`. Every mode whose input is still
    // the tone-mapped image uses the FinalImage program.
    const bool finalImage = input == sceneColor.ldr;
    const auto shownMode = static_cast<unsigned>(finalImage ? Mode::FinalImage : mode);
    const ShaderProgram& program = finalCompositionProgram(shownMode, finalImage && fxaa, finalImage && vignette);
    FrameGraphResource output = invalidFrameGraphResource;
    // Without an output texture the composition targets the default framebuffer and imports
    // nothing.
    if (outputTexture_) {
        FrameGraphTexture::Desc desc;
        desc.extent = outputTexture_->extent();
        desc.format = outputTexture_->pixelFormat();
        output = graph.import<FrameGraphTexture>("Output", desc, FrameGraphTexture{outputTexture_, nullptr});
    }
    struct Data {
        FrameGraphResource output;
    };
    graph.addCallbackPass<Data>(
        "FinalComposition",
        [&](Builder& builder, Data& data) {
            builder.read(input, bindingFlags(BindingType::Texture, 0));
            if (output != invalidFrameGraphResource) {
                data.output = builder.write(output, attachmentFlags);
            } else {
                data.output = invalidFrameGraphResource;
            }
            // The side effect stops the graph from culling this pass. Because it has no outputs of
            // its own, it is what keeps its inputs' producers alive.
            builder.setSideEffect();
        },
        [this, extent, &program](const Data& data, FrameGraphPassResources& resources, void*) {
            if (data.output != invalidFrameGraphResource) {
                context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
            } else {
                // No colour attachments means the default framebuffer.
                context_.beginRendering({.area = areaOf(extent)});
            }
            drawFullScreen(context_, program);
            if (data.output != invalidFrameGraphResource) {
                context_.endRendering();
            }
        });
}

} // namespace ilx
