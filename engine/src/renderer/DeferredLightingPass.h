#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"

#include <glm/vec3.hpp>

#include <map>

namespace ilx {

// The light-propagation grid over the scene bounds (uniforms "u_MinCorner", "u_GridSize",
// "u_CellSize").
struct PropagationGrid {
    glm::vec3 minCorner{0.0f};
    glm::uvec3 size{1u};
    float cellSize = 1.0f;
    bool valid = false;
};

// "DeferredLighting Pass": lights the G-buffer into "SceneColorHDR" (RGB16F) with what the
// frame has: tiled light lists, cascaded shadows, IBL maps, SSAO, propagation volumes.
// Background pixels keep the clear colour (black).
class DeferredLightingPass {
public:
    DeferredLightingPass(RenderContext& context, std::uint32_t tileSize = 16);
    ~DeferredLightingPass();
    DeferredLightingPass(const DeferredLightingPass&) = delete;
    DeferredLightingPass& operator=(const DeferredLightingPass&) = delete;
    // Which lighting program lights a frame.
    struct Variant {
        std::uint32_t features = 0;     // the frame's render features (the shading ones count)
        bool tiled = true;              // false: every pixel loops over all lights (the reference
                                        // of the tiled path, and cheaper without local lights)
        bool directionalOnly = false;   // every light of the frame is directional
    };
    void add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, const PropagationGrid& grid,
             Variant variant);

private:
    // The program for a variant (and propagated light or not), built on first use and kept.
    const ShaderProgram& program(Variant variant, bool withGI);

    RenderContext& context_;
    std::uint32_t tileSize_;
    std::map<std::uint32_t, OwnedProgram> programs_;
    // A buffer texture (RGBA32UI, texture unit 14) over the frame's lights buffer: the shader
    // reads a tile's lights by texel fetches, which the software renderer does for all pixels
    // at once, where storage-buffer reads at a per-pixel index go pixel by pixel.
    std::uint32_t lightTexels_ = 0;
};

// Fills the lighting inputs every lit shading pass reads (shadows, IBL, light lists, volumes)
// into its setup: texture units 6..13, uniform binding 1, storage bindings 1 and 2.
void readLightingInputs(Builder& builder, const FrameGraphBlackboard& blackboard, bool tiled, bool withGI);
// Sets the grid uniforms of a lit program.
void setGridUniforms(const ShaderProgram& program, const PropagationGrid& grid);

} // namespace ilx
