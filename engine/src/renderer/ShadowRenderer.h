#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/renderer/GeometryDrawer.h"
#include "engine/src/renderer/PassCommon.h"
#include "engine/src/renderer/ShadowCascades.h"

#include <array>
#include <optional>
#include <vector>

namespace ilx {

class PerspectiveCamera;

// Cascaded shadow maps of the shadow light: one depth pass per cascade ("CSM #i") into the
// layers of "CascadedShadowMaps", then "UploadCascades" fills "CascadeMatrices". Without a
// shadow light the imported "DummyShadowMaps" (every look-up lit) stands in.
class ShadowRenderer {
public:
    // `context` and `drawer` must outlive the renderer.
    ShadowRenderer(RenderContext& context, GeometryDrawer& drawer, std::uint32_t shadowMapSize = 2048);
    ~ShadowRenderer();
    ShadowRenderer(const ShadowRenderer&) = delete;
    ShadowRenderer& operator=(const ShadowRenderer&) = delete;

    // `shadowLightDirection` null: no shadow light. `casters` are the renderables that cast
    // (not blended); each cascade draws those whose box meets it. They must live until the
    // graph has executed.
    void addPasses(FrameGraph& graph, FrameGraphBlackboard& blackboard, const PerspectiveCamera& camera,
                   const glm::vec3* shadowLightDirection, std::uint32_t shadowLightIndex,
                   const BoundingBox& sceneBounds, const std::vector<const Renderable*>& casters);

    // The cascades of the last frame with a shadow light.
    const ShadowCascades& lastCascades() const { return cascades_; }
    std::uint32_t shadowMapSize() const { return size_; }

private:
    RenderContext& context_;
    GeometryDrawer& drawer_;
    std::uint32_t size_;
    Texture dummy_;
    ShadowCascades cascades_;
    std::array<std::vector<const Renderable*>, numShadowCascades> cascadeCasters_;
};

} // namespace ilx
