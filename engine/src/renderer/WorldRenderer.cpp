/*
 * Turns a camera, renderables and lights into one frame by declaring a frame graph, compiling it
 * and executing it. `render` first filters the scene on the CPU: it gathers visible lights into
 * `frameLights_`, culls renderables into opaque, translucent and shadow-caster lists, and sorts
 * the opaque list. It then adds passes in dependency order, connected through the blackboard;
 * later passes look up what earlier ones stored there, so the order of the `add` calls matters.
 * The per-frame vectors are members that the execute callbacks read by reference, so they must
 * stay unchanged until `graph.execute` returns. The constructor builds every pass object up front
 * so that shader errors surface before the first frame.
 */
#include "engine/src/renderer/WorldRenderer.h"

#include "engine/src/core/Clock.h"
#include "engine/src/core/Log.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/renderer/LightCulling.h"
#include "engine/src/resources/Material.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/PerspectiveCamera.h"

#include <glad/gl.h>
#include <glm/trigonometric.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>

namespace ilx {

namespace {

// A box with any NaN or infinite corner coordinate fails; the six coordinates are checked one by
// one.
bool isFinite(const BoundingBox& box) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i])) {
            return false;
        }
    }
    return true;
}

// Only a `Material` whose blend mode is Transparent counts as blended; a null material or any
// other material type is treated as opaque.
bool isBlended(const Renderable& r) {
    const auto* material = dynamic_cast<const Material*>(r.material.get());
    return material && material->blendMode() == BlendMode::Transparent;
}

} // namespace

WorldRenderer::WorldRenderer(RenderContext& context, const ImageBasedLighting::Parameters& ibl)
    : context_(context), pool_(context) {
    // Members are built in the order of the frame's passes; when one throws, those already
    // built free their programs and textures as the exception leaves.
    ibl_ = std::make_unique<ImageBasedLighting>(context, ibl);
    drawer_ = std::make_unique<GeometryDrawer>(context);
    // The tile size 16 here must agree with the TILE_SIZE define on the next line and with the 16
    // given to the deferred lighting pass.
    tiled_ = std::make_unique<TiledLighting>(context, 16);
    drawer_->setPassDefines(GeometryPass::WeightedBlended, {"TILED_LIGHTING 1", "TILE_SIZE 16"});
    shadows_ = std::make_unique<ShadowRenderer>(context, *drawer_);
    globalIllumination_ = std::make_unique<GlobalIllumination>(context, *drawer_);
    gbuffer_ = std::make_unique<GBufferPass>(context, *drawer_);
    deferredLighting_ = std::make_unique<DeferredLightingPass>(context, 16);
    skybox_ = std::make_unique<SkyboxPass>(context);
    weightedBlended_ = std::make_unique<WeightedBlendedPass>(context, *drawer_);
    bloom_ = std::make_unique<BloomPass>(context);
    ssao_ = std::make_unique<SSAOPass>(context, ssaoKernelSize);
    reflections_ = std::make_unique<ReflectionsPass>(context);
    tonemap_ = std::make_unique<TonemapPass>(context);
    fxaa_ = std::make_unique<PostProcessPass>(context, "FXAA", "FXAA", "FXAA.frag");
    blur_ = std::make_unique<BlurPass>(context);
    blit_ = std::make_unique<OwnedProgram>(buildEngineProgram(context, "FullScreenTriangle.vert", "Blit.frag"));
    // The editor's final composition is built now: a broken shader stops construction.
    finalCompositionProgram(static_cast<unsigned>(RenderSettings::OutputMode::FinalImage), true, false);
    visualizeCascades_ =
        std::make_unique<OwnedProgram>(buildEngineProgram(context, "FullScreenTriangle.vert", "VisualizeCascadeSplits.frag"));
}

WorldRenderer::~WorldRenderer() = default;

void WorldRenderer::setSkybox(Texture& cubemap) {
    sky_ = &cubemap;
    // Regenerates the image-based lighting maps from the new cube map on every call, even when the
    // same texture is passed again.
    ibl_->generate(cubemap);
}

void WorldRenderer::gatherLights(const std::vector<const Light*>& lights, const PerspectiveCamera& camera, bool shadows) {
    // Rebuilt from scratch each frame; the shadow light index refers to a position in this vector,
    // so both are reset together.
    frameLights_.clear();
    shadowLightIndex_.reset();
    const Frustum& frustum = camera.getFrustum();
    for (const Light* light : lights) {
        if (!light) {
            continue;
        }
        LightRecord record{};
        record.position = light->getPosition();
        record.color = light->colour;
        record.intensity = light->intensity;
        record.kind = static_cast<std::uint32_t>(light->kind);
        record.range = lightRange(light->colour, light->intensity);
        // Spot lights overwrite these two values below; every other kind keeps 1.0 in its record.
        record.innerConeAngleRad = 1.0f;
        record.outerConeAngleRad = 1.0f;
        const glm::vec3 forward = light->getDirection();
        // Directional lights have no range test and are never culled against the frustum.
        if (light->kind == Light::Directional) {
            record.direction = glm::vec4(forward, 0.0f);
        } else if (light->kind == Light::Spot) {
            record.direction = glm::vec4(forward, 0.0f);
            // The cone angles are half angles, as the light's settings are.
            record.innerConeAngleRad = glm::radians(light->innerConeDeg);
            record.outerConeAngleRad = glm::radians(light->outerConeDeg);
            // A spot light whose range is zero or negative, or whose cone misses the frustum, is
            // dropped before it can use a slot.
            if (record.range <= 0.0f ||
                !coneIntersectsFrustum(frustum, record.position, forward, record.range, record.outerConeAngleRad)) {
                continue;
            }
        } else {
            record.direction = glm::vec4(0.0f);
            if (record.range <= 0.0f || !sphereIntersectsFrustum(frustum, record.position, record.range)) {
                continue;
            }
        }
        // The cap counts only lights that passed culling. Once it is reached the loop stops, so
        // any later light, including a shadow-casting directional light, is skipped.
        if (frameLights_.size() >= maxLights) {
            if (!warnedLightCap_) {
                ILX_WARN("More than {} visible lights; the rest are not drawn", maxLights);
                warnedLightCap_ = true;
            }
            break;
        }
        // Only the first directional shadow caster is chosen, and only when shadows are enabled.
        // Its index is the size before the push: with two lights already stored, it becomes index
        // 2.
        if (shadows && !shadowLightIndex_ && light->kind == Light::Directional && light->castsShadows) {
            shadowLightIndex_ = static_cast<std::uint32_t>(frameLights_.size());
        }
        frameLights_.push_back(record);
    }
}

void WorldRenderer::render(const RenderSettings& requested, Extent2D extent, const BoundingBox& sceneBounds,
                           const PerspectiveCamera& camera, const std::vector<Renderable>& renderables,
                           const std::vector<const Light*>& lights, float dtS) {
    // Nanoseconds divided by 10^6 give whole milliseconds, the time base of the debug-draw queue.
    const std::int64_t nowMs = Clock::elapsedNs() / 1000000;
    // Cleared first so that an empty extent, or a frame that throws before compiling, reports no
    // executed passes.
    executedPasses_.clear();
    if (extent.width == 0 || extent.height == 0) {
        // Nothing is drawn, but what has expired in the debug-draw queue must still go.
        dd::flush(nowMs, 0);
        return;
    }
    // Everything below reads the sanitized copy, never `requested`.
    const RenderSettings settings = sanitized(requested);
    const RenderSettings::OutputMode mode = settings.outputMode;
    std::uint32_t features = settings.renderFeatures;
    // IBL needs both the irradiance and the pre-filtered map; without them, or without a sky
    // texture, the matching feature bit is cleared so later passes never see it.
    const bool haveProbe = ibl_->irradiance() && ibl_->prefiltered();
    if (!haveProbe) features &= ~static_cast<std::uint32_t>(RenderSettings::IBL);
    if (!sky_) features &= ~static_cast<std::uint32_t>(RenderSettings::Sky);
    const bool shadowsOn = (features & RenderSettings::Shadows) != 0;
    gatherLights(lights, camera, shadowsOn);

    // Renderables: culled by their world box (non-finite boxes cannot be tested or sorted),
    // opaque ones sorted front to back, stably. Shadow casters come from every renderable:
    // one outside the view may still throw its shadow into it.
    visible_.clear();
    opaque_.clear();
    translucent_.clear();
    casters_.clear();
    const Frustum& frustum = camera.getFrustum();
    for (const Renderable& r : renderables) {
        // Runs before the caster test, so a renderable with a broken or empty box casts no shadow
        // either.
        if (!isFinite(r.worldBounds) || r.worldBounds.isEmpty()) {
            continue;
        }
        const bool blended = isBlended(r);
        // Blended renderables never cast shadows. Casters are taken before the frustum test, so
        // off-screen opaque objects still reach the shadow passes.
        if (!blended && (r.flags & renderableCastsShadows)) {
            casters_.push_back(&r);
        }
        if (!frustum.intersects(r.worldBounds)) {
            continue;
        }
        visible_.push_back(&r);
        (blended ? translucent_ : opaque_).push_back(&r);
    }
    // Column 3 of the inverse view matrix is the camera's world position.
    const glm::vec3 cameraPosition = glm::vec3(glm::inverse(camera.getView())[3]);
    // The sort key is the distance to each model matrix's origin, not to its box. The stable sort
    // keeps equally distant renderables in their input order.
    std::stable_sort(opaque_.begin(), opaque_.end(), [&](const Renderable* a, const Renderable* b) {
        return glm::distance(cameraPosition, glm::vec3(a->modelMatrix[3])) <
               glm::distance(cameraPosition, glm::vec3(b->modelMatrix[3]));
    });
    const bool wireframe = (settings.debugFlags & RenderSettings::Wireframe) != 0;
    // In wireframe mode the G-buffer and translucency passes receive empty lists; the wireframe
    // overlay draws `visible_` instead.
    if (wireframe) {
        opaque_.clear();
        translucent_.clear();
    }

    FrameGraph graph;
    FrameGraphBlackboard blackboard;
    try {
        FrameGraphTexture::Desc brdfDesc;
        brdfDesc.extent = ibl_->brdf().extent();
        brdfDesc.format = ibl_->brdf().pixelFormat();
        // The BRDF table is always imported, even without a probe, so the lighting can bind it
        // every frame.
        blackboard.add<BRDF>().lut = graph.import<FrameGraphTexture>("BRDF LUT", brdfDesc, FrameGraphTexture{&ibl_->brdf(), nullptr});
        if (haveProbe) {
            // Imports an engine-owned cube map with all its mip levels, so the graph treats it as
            // external and never allocates or frees it.
            auto importCube = [&](const char* name, Texture& texture) {
                FrameGraphTexture::Desc desc;
                desc.extent = texture.extent();
                desc.numMipLevels = texture.mipLevels();
                desc.format = texture.pixelFormat();
                desc.cubemap = true;
                return graph.import<FrameGraphTexture>(name, desc, FrameGraphTexture{&texture, nullptr});
            };
            GlobalLightProbeData& probe = blackboard.add<GlobalLightProbeData>();
            probe.diffuse = importCube("DiffuseIBL", *ibl_->irradiance());
            probe.specular = importCube("SpecularIBL", *ibl_->prefiltered());
        }
        addFrameBlockPass(graph, blackboard, settings, features, extent, camera, dtS);
        const glm::vec3 shadowDirection =
            shadowLightIndex_ ? glm::vec3(frameLights_[*shadowLightIndex_].direction) : glm::vec3(0.0f);
        // With no shadow light the direction is null and the index is 0xFFFFFFFF.
        shadows_->addPasses(graph, blackboard, camera, shadowLightIndex_ ? &shadowDirection : nullptr,
                            shadowLightIndex_.value_or(0xFFFFFFFFu), sceneBounds, casters_);
        // Light propagation over the scene bounds, from the shadow light.
        PropagationGrid grid;
        // GI is only added when a shadow light exists, because the sun's colour and direction come
        // from that light.
        const bool wantGI = (features & RenderSettings::GlobalIllumination) && shadowLightIndex_;
        if (wantGI) {
            grid = GlobalIllumination::gridFor(sceneBounds);
            if (!grid.valid) {
                if (!warnedDegenerateBounds_) {
                    ILX_WARN("The scene bounds are empty, flat or not finite; global illumination is skipped");
                    warnedDegenerateBounds_ = true;
                }
            } else {
                // Resetting the flag lets the warning appear again the next time the bounds become
                // degenerate.
                warnedDegenerateBounds_ = false;
                const LightRecord& sun = frameLights_[*shadowLightIndex_];
                globalIllumination_->addPasses(graph, blackboard, shadowDirection, sun.color * sun.intensity, sceneBounds,
                                               grid, casters_, settings.numPropagations);
            }
        }
        // From here on, passes read the blackboard entries written by the passes added before
        // them.
        gbuffer_->add(graph, blackboard, extent, camera.getViewProjection(), opaque_);
        addLightsPass(graph, blackboard);
        const bool heatmap = mode == RenderSettings::OutputMode::LightHeatmap;
        // Declared every frame; the graph culls the culling when nothing reads its lists.
        tiled_->addPasses(graph, blackboard, extent, heatmap);
        // Nothing translucent: no accumulation, no clears, no composition (unless an output
        // mode shows the layer's images).
        const bool translucency = !translucent_.empty() || mode == RenderSettings::OutputMode::Accum ||
                                  mode == RenderSettings::OutputMode::Reveal;
        // When no translucent renderable is visible and neither Accum nor Reveal is shown, both
        // the accumulation and the composition below are skipped.
        if (translucency) {
            weightedBlended_->add(graph, blackboard, extent, camera.getViewProjection(), translucent_);
        }
        // The SSAO image is also declared when only the output mode shows it.
        if ((features & RenderSettings::SSAO) || mode == RenderSettings::OutputMode::SSAO) {
            // Half resolution: occlusion is smooth, and this is the frame's costliest pass.
            const Extent2D half{std::max<std::uint32_t>(extent.width / 2, 1), std::max<std::uint32_t>(extent.height / 2, 1)};
            ssao_->add(graph, blackboard, half);
            FrameGraphResource ssao = blackboard.get<SSAOData>().ssao;
            // Two blur passes that differ only in the final flag, each reading the previous
            // result.
            ssao = blur_->add(graph, ssao, half, PixelFormat::R8_UNorm, true);
            ssao = blur_->add(graph, ssao, half, PixelFormat::R8_UNorm, false);
            // Stores the blurred image back, so lighting and the SSAO output mode read the blurred
            // version, not the raw one.
            blackboard.get<SSAOData>().ssao = ssao;
        }
        // Only point and spot lights are culled per tile: with none in view (or the heat map
        // shown), every pixel's list would be the directional lights, which the plain loop
        // walks without the culling passes and the list look-up.
        const bool localLights = std::any_of(frameLights_.begin(), frameLights_.end(), [](const LightRecord& light) {
            return light.kind != static_cast<std::uint32_t>(Light::Directional);
        });
        // Tiled lighting runs only when it is enabled and either local lights exist or the heat
        // map needs the culling; otherwise the plain loop handles only directional lights.
        deferredLighting_->add(graph, blackboard, extent, grid,
                               {.features = features,
                                .tiled = tiledLighting_ && (localLights || heatmap),
                                .directionalOnly = !localLights});
        if (features & RenderSettings::Sky) {
            skybox_->add(graph, blackboard, extent, *sky_);
        }
        reflections_->add(graph, blackboard, extent);
        if (features & RenderSettings::SSR) {
            reflections_->addColor(graph, blackboard, extent, blackboard.get<ReflectionsData>().reflections);
        }
        if (translucency) {
            weightedBlended_->addComposition(graph, blackboard, extent);
        }
        const bool bloom = (features & RenderSettings::Bloom) != 0;
        if (bloom || mode == RenderSettings::OutputMode::BrightColor) {
            bloom_->addBrightColor(graph, blackboard, extent, settings.bloomRadius);
        }
        // The tone mapping mixes bloom in itself, unless the bloomed HDR image is wanted on its
        // own (captured, or shown).
        const bool bloomInTonemap = bloom && !hdrCapture_ && mode != RenderSettings::OutputMode::HDR;
        if (bloom && !bloomInTonemap) {
            bloom_->addBloom(graph, blackboard, extent, settings.bloomStrength);
        }
        if (hdrCapture_) {
            addHdrCapturePass(graph, blackboard, extent);
        }
        SceneColorData& sceneColor = blackboard.get<SceneColorData>();
        // Tone mapping replaces `ldr`; the overlays that follow each read and replace it in turn.
        sceneColor.ldr = tonemap_->add(graph, sceneColor.hdr,
                                       bloomInTonemap ? blackboard.get<BrightColorData>().brightColor : invalidFrameGraphResource,
                                       extent, settings.tonemap, settings.bloomStrength);
        if (wireframe) {
            addWireframePass(graph, blackboard, extent, camera.getViewProjection());
        }
        if (grid.valid && blackboard.has<ReflectiveShadowMapData>() && (settings.debugFlags & RenderSettings::VPL)) {
            globalIllumination_->addDebugVPL(graph, blackboard, extent, camera.getViewProjection(), grid);
        }
        if (settings.debugFlags & RenderSettings::DebugDraw) {
            addDebugDrawPass(graph, blackboard, extent, camera, nowMs);
        }
        // FXAA runs as a pass of its own only when the cascade overlay is drawn over its
        // result; otherwise the final composition anti-aliases on its way out, as it darkens
        // the corners (vignette).
        const bool cascadeOverlay = shadowLightIndex_ && (settings.debugFlags & RenderSettings::VisualizeCascadeSplits);
        const bool fxaa = (features & RenderSettings::FXAA) != 0;
        if (fxaa && cascadeOverlay) {
            sceneColor.ldr = fxaa_->add(graph, sceneColor.ldr, extent, PixelFormat::RGB8_UNorm);
        }
        if (cascadeOverlay) {
            addVisualizeCascadesPass(graph, blackboard, extent);
        }
        // FXAA is passed here only when it did not already run as a pass of its own.
        addFinalCompositionPass(graph, blackboard, extent, mode, fxaa && !cascadeOverlay,
                                (features & RenderSettings::Vignette) != 0);
        // Names are gathered after compile and before execute, so the list shows the passes that
        // survived culling even if execution later throws.
        graph.compile();
        for (const PassNode& pass : graph.passNodes()) {
            if (pass.canExecute()) {
                executedPasses_.push_back(pass.name());
            }
        }
        if (passTimer_) {
            // `start` lives inside the mutable lambda and carries the begin time of the running
            // pass to its finish call. glFinish before each timestamp makes the interval cover the
            // GPU work.
            graph.setPassObserver([this, start = std::chrono::steady_clock::time_point{}](const PassNode& pass,
                                                                                      bool finished) mutable {
                glFinish();
                const auto now = std::chrono::steady_clock::now();
                if (finished) {
                    passTimer_(pass.name(), std::chrono::duration<double, std::milli>(now - start).count());
                } else {
                    start = now;
                }
            });
        }
        graph.execute(&context_, &pool_);
    } catch (const std::exception& error) {
        ILX_ERROR("Frame not rendered: {}", error.what());
        // An exception may leave a rendering scope open. Ending it and dropping the state cache
        // makes the next frame set its GL state again instead of relying on cached values.
        context_.endRendering();
        context_.invalidateStateCache();
    }
    // The debug-draw pass may not have run (flag off, culled because the output mode shows
    // another image, or an earlier pass threw); the queue would then only grow until full.
    dd::flush(nowMs, 0);
    // The time advances after the frame block captured it, so the block holds the time at the
    // start of the frame.
    timeS_ += dtS;
    // Lets the transient pool age its resources by the frame time.
    pool_.update(dtS);
}

void WorldRenderer::addFrameBlockPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, const RenderSettings& settings,
                                      std::uint32_t features, Extent2D extent, const PerspectiveCamera& camera, float dtS) {
    // Filled on the CPU now and captured by value, so the upload at execution sends this frame's
    // values.
    FrameBlock block{};
    block.timeS = timeS_;
    block.deltaTimeS = dtS;
    block.resolution[0] = extent.width;
    block.resolution[1] = extent.height;
    block.projection = camera.getProjection();
    block.inversedProjection = glm::inverse(block.projection);
    block.view = camera.getView();
    block.inversedView = glm::inverse(block.view);
    block.fovDeg = camera.getFovDeg();
    block.zNear = camera.getNear();
    block.zFar = camera.getFar();
    block.renderFeatures = features;
    block.debugFlags = settings.debugFlags;
    blackboard.add<FrameData>() = graph.addCallbackPass<FrameData>(
        "UploadFrameBlock",
        [](Builder& builder, FrameData& data) {
            data.frameBlock = builder.write(builder.create<FrameGraphBuffer>("FrameBlock", {sizeof(FrameBlock)}));
        },
        [this, block](const FrameData& data, FrameGraphPassResources& resources, void*) {
            context_.upload(bufferOf(resources, data.frameBlock), 0, sizeof(block), &block);
        });
}

void WorldRenderer::addLightsPass(FrameGraph& graph, FrameGraphBlackboard& blackboard) {
    // A 16-byte header followed by the records, with room for at least one record so the buffer is
    // never empty. Three lights give 16 + 3 × 64 = 208 bytes; no lights give 80.
    const std::uint64_t bytes = 16 + sizeof(LightRecord) * std::max<std::size_t>(frameLights_.size(), 1);
    blackboard.add<LightsData>() = graph.addCallbackPass<LightsData>(
        "UploadLights",
        [bytes](Builder& builder, LightsData& data) {
            data.lights = builder.write(builder.create<FrameGraphBuffer>("LightsBuffer", {bytes}));
        },
        [this](const LightsData& data, FrameGraphPassResources& resources, void*) {
            Buffer& buffer = bufferOf(resources, data.lights);
            // The first word holds the light count; the other three pad the header to 16 bytes,
            // where the records start.
            const std::uint32_t header[4] = {static_cast<std::uint32_t>(frameLights_.size()), 0, 0, 0};
            context_.upload(buffer, 0, sizeof(header), header);
            // Reads `frameLights_` at execution time, which still happens inside `render`. With no
            // lights this uploads zero bytes.
            context_.upload(buffer, 16, sizeof(LightRecord) * frameLights_.size(), frameLights_.data());
        });
}

} // namespace ilx
