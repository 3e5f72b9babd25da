/*
 * Adds two compute passes per frame. "BuildFrustums" writes one frustum per screen tile from the
 * frame uniforms. "CullLights" reads those frustums with scene depth and the light list, and
 * writes per-tile light index lists, a light grid and a heat map image. Only the cull outputs go
 * onto the blackboard as `LightCullingData`, for later lighting passes. All three programs are
 * compiled in the constructor with the tile size baked in as a define. The heat-map variant
 * differs from the plain one only by a debug define.
 */
#include "engine/src/renderer/TiledLighting.h"

#include "engine/src/renderer/FrameGraphBindings.h"

#include <glad/gl.h>

#include <string>

namespace ilx {

namespace {

// Four planes at 16 bytes each.
constexpr std::uint64_t tileFrustumBytes = 64; // four planes

} // namespace

TiledLighting::TiledLighting(RenderContext& context, std::uint32_t tileSize)
    : context_(context),
      tileSize_(tileSize),
      buildFrustums_(buildComputeProgram(context, "LightCulling/BuildFrustums.comp",
                                         {"TILE_SIZE " + std::to_string(tileSize)})),
      cullLights_(buildComputeProgram(context, "LightCulling/CullLights.comp", {"TILE_SIZE " + std::to_string(tileSize)})),
      cullLightsWithHeatMap_(buildComputeProgram(context, "LightCulling/CullLights.comp",
                                                 {"TILE_SIZE " + std::to_string(tileSize), "_DEBUG_OUTPUT 1"})) {}

void TiledLighting::addPasses(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, bool heatMap) {
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const FrameGraphResource depth = blackboard.get<GBufferData>().depth;
    const FrameGraphResource lights = blackboard.get<LightsData>().lights;
    // Rounds up so that partial tiles at the right and bottom edges still get a tile. At 1920 by
    // 1080 with 16-pixel tiles this gives 120 by 68 tiles, because 1080 / 16 = 67.5.
    const std::uint32_t tilesX = (extent.width + tileSize_ - 1) / tileSize_;
    const std::uint32_t tilesY = (extent.height + tileSize_ - 1) / tileSize_;
    // Computed in 64 bits so that the buffer sizes derived from it cannot wrap: 120 × 68 = 8160
    // tiles.
    const std::uint64_t numTiles = std::uint64_t{tilesX} * tilesY;

    struct Frustums {
        FrameGraphResource frustums;
    };
    const FrameGraphResource frustums = graph.addCallbackPass<Frustums>(
        "BuildFrustums",
        [&](Builder& builder, Frustums& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            // At 8160 tiles the frustum buffer is 8160 × 64 = 522240 bytes.
            data.frustums = builder.write(builder.create<FrameGraphBuffer>("GridFrustums", {numTiles * tileFrustumBytes}),
                                          bindingFlags(BindingType::StorageBuffer, 3));
        },
        [this, tilesX, tilesY](const Frustums&, FrameGraphPassResources&, void*) {
            const unsigned numTilesXY[2] = {tilesX, tilesY};
            buildFrustums_->setUniform("u_NumTiles", numTilesXY, 2);
            context_.bindComputeProgram(*buildFrustums_);
            // Workgroups of eight by eight tiles, rounded up: 120 by 68 tiles gives 15 by 9
            // groups.
            context_.dispatch((tilesX + 7) / 8, (tilesY + 7) / 8);
            // This barrier makes the frustum writes visible to the storage-buffer reads in
            // "CullLights".
            context_.memoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT);
        }).frustums;

    struct Cull {
        FrameGraphResource counter, indices, grid, debugMap;
    };
    const Cull& cull = graph.addCallbackPass<Cull>(
        "CullLights",
        [&](Builder& builder, Cull& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(depth, bindingFlags(BindingType::Texture, 0));
            builder.read(lights, bindingFlags(BindingType::StorageBuffer, 1));
            builder.read(frustums, bindingFlags(BindingType::StorageBuffer, 3));
            // The counter is 16 bytes, exactly the four zeros uploaded before each dispatch.
            data.counter = builder.write(builder.create<FrameGraphBuffer>("LightsCounter", {16}),
                                         bindingFlags(BindingType::StorageBuffer, 4));
            // Every tile reserves room for `maxLightsPerTile` 32-bit indices: 8160 × 256 × 4 =
            // 8355840 bytes.
            data.indices = builder.write(
                builder.create<FrameGraphBuffer>("LightIndices", {numTiles * maxLightsPerTile * sizeof(std::uint32_t)}),
                bindingFlags(BindingType::StorageBuffer, 2));
            // Integer texels cannot be filtered: linear filtering would leave the texture incomplete.
            data.grid = builder.write(builder.create<FrameGraphTexture>(
                                          "LightGrid", targetDesc({tilesX, tilesY}, PixelFormat::RG32UI, TextureFilter::Nearest)),
                                      bindingFlags(BindingType::Image, 0));
            data.debugMap = builder.write(builder.create<FrameGraphTexture>("DebugMap", targetDesc(extent, PixelFormat::RGBA8_UNorm)),
                                          bindingFlags(BindingType::Image, 1));
        },
        [this, tilesX, tilesY, heatMap](const Cull& data, FrameGraphPassResources& resources, void*) {
            // The heat-map choice is captured by value, so it is fixed when the pass is recorded,
            // not when it runs.
            const ShaderProgram& program = heatMap ? *cullLightsWithHeatMap_ : *cullLights_;
            // Pooled buffers come back with last frame's count.
            const std::uint32_t zero[4] = {0, 0, 0, 0};
            // The counter is reset before the dispatch, so that counting starts at zero each
            // frame.
            context_.upload(bufferOf(resources, data.counter), 0, sizeof(zero), zero);
            const unsigned numTilesXY[2] = {tilesX, tilesY};
            program.setUniform("u_NumTiles", numTilesXY, 2);
            context_.bindComputeProgram(program);
            // One invocation per tile, eight by eight per group.
            context_.dispatch((tilesX + 7) / 8, (tilesY + 7) / 8);
            // The barrier covers storage buffers, texture fetches and image access, so later
            // passes see the lists, the grid and the heat map.
            context_.memoryBarrier(GL_SHADER_STORAGE_BARRIER_BIT | GL_TEXTURE_FETCH_BARRIER_BIT |
                                   GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
        });
    // Only the indices, the grid and the heat map are published. The frustums and the counter stay
    // internal to these two passes.
    LightCullingData& out = blackboard.add<LightCullingData>();
    out.lightIndices = cull.indices;
    out.lightGrid = cull.grid;
    out.debugMap = cull.debugMap;
}

} // namespace ilx
