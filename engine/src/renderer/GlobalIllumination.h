#pragma once

#include "engine/src/renderer/DeferredLightingPass.h"
#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/GeometryDrawer.h"
#include "engine/src/renderer/PassCommon.h"
#include "engine/src/scene/BoundingBox.h"

#include <glm/mat4x4.hpp>

namespace ilx {

// Global illumination by light propagation volumes: "ReflectiveShadowMap" renders the casters
// from the shadow light (512², "RSM/Depth", "RSM/Position", "RSM/Normal", "RSM/Flux");
// "RadianceInjection" adds one virtual point light per sample (u_RSMResolution² of them) into
// the spherical-harmonics volumes "SH/R", "SH/G", "SH/B" (cleared first); each
// "RadiancePropagation #i" spreads them one cell into new volumes. "DebugVPL" draws the
// virtual point lights over the image.
class GlobalIllumination {
public:
    static constexpr std::uint32_t rsmSize = 512;
    static constexpr std::uint32_t vplResolution = 128;
    static constexpr std::uint32_t maxGridCells = 32; // along the longest side

    GlobalIllumination(RenderContext& context, GeometryDrawer& drawer);

    // The grid over the scene bounds; not valid for an empty, non-finite or flat box.
    static PropagationGrid gridFor(const BoundingBox& sceneBounds);

    // `casters` must live until the graph has executed.
    void addPasses(FrameGraph& graph, FrameGraphBlackboard& blackboard, const glm::vec3& lightDirection,
                   const glm::vec3& lightIntensity, const BoundingBox& sceneBounds, const PropagationGrid& grid,
                   const std::vector<const Renderable*>& casters, int propagations);
    // Over SceneColorData::ldr.
    void addDebugVPL(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                     const glm::mat4& viewProjection, const PropagationGrid& grid);

private:
    RenderContext& context_;
    GeometryDrawer& drawer_;
    OwnedProgram injection_;
    OwnedProgram propagation_;
    OwnedProgram debugVPL_;
    glm::mat4 lightViewProjection_{1.0f};
    float vplArea_ = 1.0f;
};

} // namespace ilx
