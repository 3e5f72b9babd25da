/*
 * Adds the deferred lighting pass to a frame graph. add gathers the G-buffer, optional SSAO and
 * the lighting inputs from the blackboard, declares them as reads at fixed binding points, and
 * publishes the lit image as SceneColorData::hdr. readLightingInputs, which declares the lighting
 * inputs, is shared with other lit passes. The shader depends on the shading feature bits, tiling,
 * the presence of propagation volumes and whether only directional lights exist; program() folds
 * these into one 32-bit key and builds each distinct variant once. The lights reach the shader
 * through a buffer texture that is pointed at the frame's lights buffer each time the pass runs.
 */
#include "engine/src/renderer/DeferredLightingPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/renderer/RenderSettings.h"

#include <glad/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <string>

namespace ilx {

namespace {

// Unit 14 is the first one past those this pass binds otherwise: G-buffer 0 to 4, SSAO 5, lighting
// inputs 6 to 13.
constexpr std::uint32_t lightTexelsUnit = 14;
// The features the lighting shader tests; the others do not change its program.
constexpr std::uint32_t shadingFeatures = RenderSettings::Shadows | RenderSettings::GlobalIllumination |
                                          RenderSettings::IBL | RenderSettings::SSAO;
// Above every feature bit: the program's key.
constexpr std::uint32_t directionalKey = 1u << 29;
// These three bits share the key with the masked feature bits, so a shading feature at bit 29 or
// higher would make two variants collide on one cached program.
constexpr std::uint32_t tiledKey = 1u << 30;
constexpr std::uint32_t giKey = 1u << 31;

// The features passed in are already masked, so one key always yields one define set. Example:
// tile size 16, tiled, no GI, features 0 gives TILE_SIZE 16, AT_FAR_PLANE 1, LIGHTS_AS_TEXELS 1,
// LIGHTING_FEATURES 0 and TILED_LIGHTING 1.
std::vector<std::string> lightingDefines(std::uint32_t tileSize, bool tiled, bool withGI, bool directionalOnly,
                                         std::uint32_t features) {
    std::vector<std::string> defines{"TILE_SIZE " + std::to_string(tileSize), "AT_FAR_PLANE 1", "LIGHTS_AS_TEXELS 1",
                                     "LIGHTING_FEATURES " + std::to_string(features)};
    if (tiled) defines.emplace_back("TILED_LIGHTING 1");
    if (withGI) defines.emplace_back("HAS_GI 1");
    if (directionalOnly) defines.emplace_back("DIRECTIONAL_LIGHTS_ONLY 1");
    return defines;
}

} // namespace

// The probe maps are optional, but tiled needs LightCullingData and withGI needs
// LightPropagationVolumesData on the blackboard; the binding numbers must match the lighting
// shader's.
void readLightingInputs(Builder& builder, const FrameGraphBlackboard& blackboard, bool tiled, bool withGI) {
    builder.read(blackboard.get<LightsData>().lights, bindingFlags(BindingType::StorageBuffer, 1));
    const ShadowMapData& shadows = blackboard.get<ShadowMapData>();
    builder.read(shadows.shadowMaps, bindingFlags(BindingType::Texture, 6));
    builder.read(shadows.cascades, bindingFlags(BindingType::UniformBuffer, 1));
    builder.read(blackboard.get<BRDF>().lut, bindingFlags(BindingType::Texture, 7));
    if (blackboard.has<GlobalLightProbeData>()) {
        const GlobalLightProbeData& probe = blackboard.get<GlobalLightProbeData>();
        builder.read(probe.diffuse, bindingFlags(BindingType::Texture, 8));
        builder.read(probe.specular, bindingFlags(BindingType::Texture, 9));
    }
    if (tiled) {
        const LightCullingData& culling = blackboard.get<LightCullingData>();
        builder.read(culling.lightGrid, bindingFlags(BindingType::Texture, 10));
        builder.read(culling.lightIndices, bindingFlags(BindingType::StorageBuffer, 2));
    }
    if (withGI) {
        const LightPropagationVolumesData& volumes = blackboard.get<LightPropagationVolumesData>();
        builder.read(volumes.r, bindingFlags(BindingType::Texture, 11));
        builder.read(volumes.g, bindingFlags(BindingType::Texture, 12));
        builder.read(volumes.b, bindingFlags(BindingType::Texture, 13));
    }
}

void setGridUniforms(const ShaderProgram& program, const PropagationGrid& grid) {
    program.setUniform("u_MinCorner", glm::value_ptr(grid.minCorner), 3);
    // Copied into a plain array to pass three unsigned values through the pointer-and-count
    // setter.
    const unsigned size[3] = {grid.size.x, grid.size.y, grid.size.z};
    program.setUniform("u_GridSize", size, 3);
    program.setUniform("u_CellSize", grid.cellSize);
}

DeferredLightingPass::DeferredLightingPass(RenderContext& context, std::uint32_t tileSize)
    : context_(context), tileSize_(tileSize) {
    // The editor's program is built now, so that a broken shader stops construction and the
    // first frame does not pay for it.
    program({.features = RenderSettings{}.renderFeatures, .tiled = false, .directionalOnly = true}, false);
    // The texture object gets no buffer here; each execution of the pass attaches the frame's
    // lights buffer to it.
    glCreateTextures(GL_TEXTURE_BUFFER, 1, &lightTexels_);
}

DeferredLightingPass::~DeferredLightingPass() {
    glDeleteTextures(1, &lightTexels_);
}

// Example: features Shadows, IBL and SSAO plus a non-shading flag, tiled, with GI, give a key of
// those three bits with tiledKey and giKey; the extra flag is masked off, so it builds no second
// program. Without GI the GlobalIllumination bit is cleared as well, so requesting it without
// volumes reuses the non-GI program.
const ShaderProgram& DeferredLightingPass::program(Variant variant, bool withGI) {
    std::uint32_t features = variant.features & shadingFeatures;
    if (!withGI) features &= ~static_cast<std::uint32_t>(RenderSettings::GlobalIllumination);
    const std::uint32_t key =
        features | (variant.tiled ? tiledKey : 0u) | (withGI ? giKey : 0u) | (variant.directionalOnly ? directionalKey : 0u);
    auto found = programs_.find(key);
    if (found == programs_.end()) {
        found = programs_
                    .emplace(key, buildEngineProgram(context_, "FullScreenTriangle.vert", "DeferredLighting.frag",
                                                     lightingDefines(tileSize_, variant.tiled, withGI,
                                                                     variant.directionalOnly, features)))
                    .first;
    }
    // std::map keeps element addresses across later inserts, so the returned reference, which the
    // pass callback captures, stays valid while this object lives.
    return *found->second;
}

void DeferredLightingPass::add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                               const PropagationGrid& grid, Variant variant) {
    const bool tiled = variant.tiled;
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const FrameGraphResource lights = blackboard.get<LightsData>().lights;
    const GBufferData gbuffer = blackboard.get<GBufferData>();
    // GI and SSAO follow what earlier passes put on the blackboard, not the requested features.
    const bool withGI = blackboard.has<LightPropagationVolumesData>();
    const bool withSSAO = blackboard.has<SSAOData>();
    // The SSAO image may exist only for its output mode: the lighting then ignores it.
    if (!withSSAO) variant.features &= ~static_cast<std::uint32_t>(RenderSettings::SSAO);
    struct Data {
        FrameGraphResource hdr;
    };
    // Looked up while the graph is built, so a missing variant is compiled here and the callback
    // only binds it.
    const ShaderProgram& shader = program(variant, withGI);
    const FrameGraphResource hdr = graph.addCallbackPass<Data>(
        "DeferredLighting Pass",
        [&](Builder& builder, Data& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(gbuffer.depth, bindingFlags(BindingType::Texture, 0));
            builder.read(gbuffer.normal, bindingFlags(BindingType::Texture, 1));
            builder.read(gbuffer.albedo, bindingFlags(BindingType::Texture, 2));
            builder.read(gbuffer.emissive, bindingFlags(BindingType::Texture, 3));
            builder.read(gbuffer.metallicRoughnessAO, bindingFlags(BindingType::Texture, 4));
            if (withSSAO) {
                builder.read(blackboard.get<SSAOData>().ssao, bindingFlags(BindingType::Texture, 5));
            }
            readLightingInputs(builder, blackboard, tiled, withGI);
            data.hdr = builder.write(builder.create<FrameGraphTexture>("SceneColorHDR", targetDesc(extent, PixelFormat::RGB16F)),
                                     attachmentFlags);
        },
        [this, extent, grid, gbuffer, lights, &shader](const Data& data, FrameGraphPassResources& resources, void*) {
            // Only pixels where something was drawn are shaded: the triangle lies at the far plane
            // and passes where the scene's depth is nearer (the depth is attached read-only; the
            // shader reads it as a texture too, which is sound while nothing writes it). The
            // background keeps the clear colour.
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.hdr),
                                                           .clearColor = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f)}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, gbuffer.depth)}});
            setGridUniforms(shader, grid);
            // The lights buffer is pooled: the view is pointed at this frame's every time.
            glTextureBuffer(lightTexels_, GL_RGBA32UI, bufferOf(resources, lights).id());
            glBindTextureUnit(lightTexelsUnit, lightTexels_);
            GraphicsPipeline pipeline = fullScreenPipeline(shader);
            pipeline.depthStencil.depthTest = true;
            pipeline.depthStencil.depthCompareOp = GL_GREATER;
            context_.bindPipeline(context_.getPipeline(pipeline));
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
            // Unit 14 is unbound again so later passes do not see this frame's light view.
            glBindTextureUnit(lightTexelsUnit, 0);
        }).hdr;
    // This adds SceneColorData, which BloomPass later reads and whose hdr it replaces.
    blackboard.add<SceneColorData>().hdr = hdr;
}

} // namespace ilx
