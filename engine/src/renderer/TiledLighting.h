#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/renderer/PassCommon.h"

namespace ilx {

// Tiled light culling: "BuildFrustums" makes one view-space frustum per tile, "CullLights"
// lists per tile the lights whose range meets it ("LightIndices", "LightGrid" with (offset,
// count) per tile, "DebugMap" heat map). Per-tile lists hold at most maxLightsPerTile.
class TiledLighting {
public:
    static constexpr std::uint32_t maxLightsPerTile = 256;

    TiledLighting(RenderContext& context, std::uint32_t tileSize = 16);
    // `heatMap`: also fill "DebugMap" (the light heat map output mode); otherwise it is left
    // unwritten, which saves a full-screen image write.
    void addPasses(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, bool heatMap);
    std::uint32_t tileSize() const { return tileSize_; }

private:
    RenderContext& context_;
    std::uint32_t tileSize_;
    OwnedProgram buildFrustums_;
    OwnedProgram cullLights_;
    OwnedProgram cullLightsWithHeatMap_;
};

} // namespace ilx
