#pragma once

#include "engine/src/renderer/BloomPass.h"
#include "engine/src/renderer/DeferredLightingPass.h"
#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/GBufferPass.h"
#include "engine/src/renderer/GeometryDrawer.h"
#include "engine/src/renderer/GlobalIllumination.h"
#include "engine/src/renderer/ImageBasedLighting.h"
#include "engine/src/renderer/PostProcessPass.h"
#include "engine/src/renderer/ReflectionsPass.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/RenderSettings.h"
#include "engine/src/renderer/SSAOPass.h"
#include "engine/src/renderer/ShadowRenderer.h"
#include "engine/src/renderer/SkyboxPass.h"
#include "engine/src/renderer/TiledLighting.h"
#include "engine/src/renderer/TonemapPass.h"
#include "engine/src/renderer/TransientResources.h"
#include "engine/src/renderer/WeightedBlendedPass.h"
#include "engine/src/scene/BoundingBox.h"
#include "engine/src/scene/Renderable.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ilx {

class FrameGraph;
class Light;
class PerspectiveCamera;
namespace dd {
class RenderInterface;
}

// Light of one frame, as the lights buffer holds it.
struct LightRecord {
    glm::vec3 position;  // world, metres
    float range;         // metres
    glm::vec4 direction; // unit forward axis, w = 0; zero for point lights
    glm::vec3 color;     // linear RGB
    float intensity;
    std::uint32_t kind;  // 0 directional, 1 spot, 2 point
    float innerConeAngleRad; // half angle
    float outerConeAngleRad; // half angle
    float padding;
};
static_assert(sizeof(LightRecord) == 64);

// Builds and runs the frame graph of one frame: shadows, G-buffer, light culling, translucency,
// SSAO, deferred lighting with image-based light, sky, reflections, bloom, tone mapping, FXAA,
// vignette and the overlays, then the image the output mode selects (docs/renderer.md).
class WorldRenderer {
public:
    // At most this many visible lights go into a frame's lights buffer (the rest are dropped
    // with one warning).
    static constexpr std::size_t maxLights = 1024;
    // Samples of the SSAO kernel: with the per-pixel turn of the 4 × 4 noise tile and the blur
    // that follows, 16 at half resolution give smooth contact shadows at half the cost of 32.
    static constexpr std::uint32_t ssaoKernelSize = 16;

    // Builds the engine's programs and the BRDF table; throws std::runtime_error naming the
    // shader files (with the GL log or the file error) when one fails, having freed what was
    // built. `context` must outlive the renderer.
    explicit WorldRenderer(RenderContext& context, const ImageBasedLighting::Parameters& ibl = {});
    ~WorldRenderer();
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;

    // The sky drawn with the Sky feature and the source of image-based lighting: keeps a
    // reference (the cube map must outlive the renderer or the next call), generates the
    // irradiance and pre-filtered maps and frees the previous ones.
    void setSkybox(Texture& cubemap);

    // Draws the debug-draw queue with this interface in "DebugDrawPass Pass" (not owned).
    void setDebugDrawInterface(dd::RenderInterface* renderInterface) { debugDraw_ = renderInterface; }
    // Final composition into this RGBA texture (not owned; its extent must hold the frame)
    // instead of the default framebuffer; null restores the default framebuffer.
    void setOutputTexture(Texture* target) { outputTexture_ = target; }
    // Each frame's final HDR colour (after bloom, before tone mapping) is also copied into this
    // RGBA16F/RGBA32F texture (not owned); null stops it.
    void setHdrCaptureTexture(Texture* target) { hdrCapture_ = target; }
    // false: the lighting loops over every light for every pixel (the reference of the tiled
    // path).
    void setTiledLighting(bool tiled) { tiledLighting_ = tiled; }
    // Called after every executed pass with its name and its time in milliseconds, measured
    // with glFinish around it (the software renderer's timer queries miss its shading). Slows
    // the frame; for benchmarks. Empty stops it.
    using PassTimer = std::function<void(const std::string& pass, double milliseconds)>;
    void setPassTimer(PassTimer timer) { passTimer_ = std::move(timer); }

    // One frame. Nothing is drawn for a zero extent. A pass that throws ends the frame with
    // one error line; the next frame runs normally. Every frame drops the expired debug-draw
    // entries, whether or not its debug-draw pass ran.
    void render(const RenderSettings& settings, Extent2D extent, const BoundingBox& sceneBounds,
                const PerspectiveCamera& camera, const std::vector<Renderable>& renderables,
                const std::vector<const Light*>& lights, float dtS);

    // Visible lights in buffer order (for inspection), from the last frame.
    const std::vector<LightRecord>& lastFrameLights() const { return frameLights_; }
    // Names of the passes the last frame executed, in order.
    const std::vector<std::string>& lastExecutedPasses() const { return executedPasses_; }
    const ShadowRenderer& shadows() const { return *shadows_; }
    TransientResources& transientResources() { return pool_; }
    GeometryDrawer& geometryDrawer() { return *drawer_; }

private:
    void gatherLights(const std::vector<const Light*>& lights, const PerspectiveCamera& camera, bool shadows);
    void addFrameBlockPass(FrameGraph&, FrameGraphBlackboard&, const RenderSettings&, std::uint32_t features, Extent2D,
                           const PerspectiveCamera&, float dtS);
    void addLightsPass(FrameGraph&, FrameGraphBlackboard&);
    void addWireframePass(FrameGraph&, FrameGraphBlackboard&, Extent2D, const glm::mat4& viewProjection);
    void addDebugDrawPass(FrameGraph&, FrameGraphBlackboard&, Extent2D, const PerspectiveCamera&, std::int64_t nowMs);
    void addHdrCapturePass(FrameGraph&, FrameGraphBlackboard&, Extent2D);
    void addVisualizeCascadesPass(FrameGraph&, FrameGraphBlackboard&, Extent2D);
    // `fxaa`, `vignette`: the final image is anti-aliased, darkened at the corners on its way
    // out (only when the final image is shown).
    void addFinalCompositionPass(FrameGraph&, FrameGraphBlackboard&, Extent2D, RenderSettings::OutputMode, bool fxaa,
                                 bool vignette);
    // The final composition's program for a shown mode (and, for the final image, FXAA and
    // vignette), built on first use and kept.
    const ShaderProgram& finalCompositionProgram(unsigned shownMode, bool fxaa, bool vignette);

    RenderContext& context_;
    TransientResources pool_;
    dd::RenderInterface* debugDraw_ = nullptr;
    Texture* outputTexture_ = nullptr;
    Texture* hdrCapture_ = nullptr;
    Texture* sky_ = nullptr;
    bool tiledLighting_ = true;
    PassTimer passTimer_;
    bool warnedLightCap_ = false;
    bool warnedDegenerateBounds_ = false;
    float timeS_ = 0.0f;

    // In construction order; destroyed in reverse.
    std::unique_ptr<ImageBasedLighting> ibl_;
    std::unique_ptr<GeometryDrawer> drawer_;
    std::unique_ptr<TiledLighting> tiled_;
    std::unique_ptr<ShadowRenderer> shadows_;
    std::unique_ptr<GlobalIllumination> globalIllumination_;
    std::unique_ptr<GBufferPass> gbuffer_;
    std::unique_ptr<DeferredLightingPass> deferredLighting_;
    std::unique_ptr<SkyboxPass> skybox_;
    std::unique_ptr<WeightedBlendedPass> weightedBlended_;
    std::unique_ptr<BloomPass> bloom_;
    std::unique_ptr<SSAOPass> ssao_;
    std::unique_ptr<ReflectionsPass> reflections_;
    std::unique_ptr<TonemapPass> tonemap_;
    std::unique_ptr<PostProcessPass> fxaa_;
    std::unique_ptr<BlurPass> blur_;
    std::unique_ptr<OwnedProgram> blit_;
    std::map<unsigned, OwnedProgram> finalComposition_;
    std::unique_ptr<OwnedProgram> visualizeCascades_;

    // Per frame.
    std::vector<LightRecord> frameLights_;
    std::optional<std::uint32_t> shadowLightIndex_;
    std::vector<const Renderable*> opaque_;
    std::vector<const Renderable*> translucent_;
    std::vector<const Renderable*> visible_;
    std::vector<const Renderable*> casters_;
    std::vector<std::string> executedPasses_;
};

} // namespace ilx
