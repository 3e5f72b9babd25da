#pragma once

#include "engine/src/renderer/RenderSettings.h"
#include "engine/src/renderer/Texture.h"

#include <cstdint>
#include <vector>

namespace ilx {

class RenderContext;
class WorldRenderer;
class FixedScene;

// One rendered frame read back: the final image (RGBA8, display-encoded) and the HDR colour
// before tone mapping (RGBA32F), both with row 0 at the top.
struct SnapshotImages {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<float> hdr;

    const std::uint8_t* pixel(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
    const float* hdrPixel(std::uint32_t x, std::uint32_t y) const { return &hdr[(std::size_t{y} * width + x) * 4]; }
};

// Renders `frames` frames of the scene at `extent` into textures of the renderer and reads the
// last one back. The renderer's output and capture targets are restored afterwards.
SnapshotImages renderSnapshot(RenderContext& context, WorldRenderer& renderer, FixedScene& scene,
                              const RenderSettings& settings, Extent2D extent, int frames = 1, float dtS = 1.0f / 60.0f);

} // namespace ilx
