#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/GraphicsPipeline.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/RenderSettings.h"
#include "engine/src/renderer/ShaderProgram.h"
#include "engine/src/renderer/Texture.h"
#include "engine/src/renderer/TransientResources.h"
#include "engine/src/scene/BoundingBox.h"
#include "engine/src/scene/Renderable.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ilx {

class FrameGraph;
class Light;
class Material;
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
    float innerConeAngleRad;
    float outerConeAngleRad;
    float padding;
};
static_assert(sizeof(LightRecord) == 64);

// Builds and runs the frame graph of one frame: frame block, G-buffer, lights, deferred
// lighting, tone mapping and the overlays, then the image the output mode selects.
class WorldRenderer {
public:
    // Builds the engine's programs from the shader folders; throws std::runtime_error naming
    // the shader files (with the GL log or the file error) when one fails, having freed the
    // programs already built. `context` must outlive the renderer.
    explicit WorldRenderer(RenderContext& context);
    ~WorldRenderer();
    WorldRenderer(const WorldRenderer&) = delete;
    WorldRenderer& operator=(const WorldRenderer&) = delete;

    // Draws the debug-draw queue with this interface in "DebugDrawPass Pass" (not owned).
    void setDebugDrawInterface(dd::RenderInterface* renderInterface) { debugDraw_ = renderInterface; }

    // One frame into the default framebuffer. Nothing is drawn for a zero extent. A pass that
    // throws ends the frame with one error line; the next frame runs normally. Every frame
    // drops the expired debug-draw entries, whether or not its debug-draw pass ran.
    void render(const RenderSettings& settings, Extent2D extent, const BoundingBox& sceneBounds,
                const PerspectiveCamera& camera, const std::vector<Renderable>& renderables,
                const std::vector<const Light*>& lights, float dtS);

    // Visible lights in buffer order (for inspection), from the last frame.
    const std::vector<LightRecord>& lastFrameLights() const { return frameLights_; }
    TransientResources& transientResources() { return pool_; }

private:
    struct MaterialProgramKey {
        std::uint64_t materialHash;
        std::uint32_t shadingModel, blendMode;
        std::string fragmentCode;
        std::vector<std::string> samplers;
        std::vector<std::string> vertexDefines;
        bool operator==(const MaterialProgramKey&) const = default;
    };
    struct MaterialProgramKeyHash {
        std::size_t operator()(const MaterialProgramKey& key) const;
    };
    // A failed build keeps an empty program, so it is reported once and skipped after.
    struct MaterialProgram {
        ShaderProgram program;
        bool failed = false;
    };

    void gatherLights(const std::vector<const Light*>& lights, const PerspectiveCamera& camera);
    ShaderProgram buildProgram(const std::string& vertexPath, const std::string& fragmentPath);
    void destroyPrograms();
    const ShaderProgram* materialProgram(const Material& material, const VertexFormat& format);
    void drawRenderables(const std::vector<const Renderable*>& renderables, const PerspectiveCamera& camera,
                         bool wireframe);

    void addFrameBlockPass(FrameGraph&, FrameGraphBlackboard&, const RenderSettings&, Extent2D, const PerspectiveCamera&, float dtS);
    void addGBufferPass(FrameGraph&, FrameGraphBlackboard&, Extent2D, const PerspectiveCamera&);
    void addLightsPass(FrameGraph&, FrameGraphBlackboard&);
    void addDeferredLightingPass(FrameGraph&, FrameGraphBlackboard&, Extent2D);
    void addTonemapPass(FrameGraph&, FrameGraphBlackboard&, Extent2D, RenderSettings::Tonemap);
    void addWireframePass(FrameGraph&, FrameGraphBlackboard&, Extent2D, const PerspectiveCamera&);
    void addDebugDrawPass(FrameGraph&, FrameGraphBlackboard&, Extent2D, const PerspectiveCamera&, std::int64_t nowMs);
    void addFinalCompositionPass(FrameGraph&, FrameGraphBlackboard&, Extent2D, RenderSettings::OutputMode);

    RenderContext& context_;
    TransientResources pool_;
    dd::RenderInterface* debugDraw_ = nullptr;
    float timeS_ = 0.0f;

    ShaderProgram deferredLighting_;
    ShaderProgram tonemap_;
    ShaderProgram wireframe_;
    ShaderProgram finalComposition_;
    std::unordered_map<MaterialProgramKey, MaterialProgram, MaterialProgramKeyHash> materialPrograms_;
    std::shared_ptr<Material> defaultMaterial_;

    // Per frame.
    std::vector<LightRecord> frameLights_;
    std::vector<const Renderable*> opaque_;
    std::vector<const Renderable*> visible_;
};

} // namespace ilx
