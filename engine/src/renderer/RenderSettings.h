#pragma once

#include <cstdint>

namespace ilx {

// What the scene renderer draws, set by the application each frame.
struct RenderSettings {
    enum Feature : std::uint32_t {
        Shadows = 1, GlobalIllumination = 2, IBL = 4, SSAO = 8, SSR = 16, Bloom = 32, FXAA = 64, Vignette = 128,
        Sky = 256,
    };
    enum DebugFlag : std::uint32_t {
        Wireframe = 1, VisualizeCascadeSplits = 2, VPL = 4, Radiance = 8, DebugDraw = 16,
    };
    enum class OutputMode : std::uint32_t {
        Depth = 0, Emissive, BaseColor, Normal, Metallic, Roughness, AmbientOcclusion, SSAO, BrightColor,
        Reflections, Accum, Reveal, LightHeatmap, HDR, FinalImage,
    };
    enum class Tonemap : std::uint32_t { Clamp = 0, ACES, Filmic, Reinhard, Uncharted };

    std::uint32_t renderFeatures = Shadows | IBL | SSAO | Bloom | FXAA;
    std::uint32_t debugFlags = 0;
    OutputMode outputMode = OutputMode::FinalImage;
    Tonemap tonemap = Tonemap::ACES;
    float bloomRadius = 0.005f;  // up-sampling radius, texture coordinates
    float bloomStrength = 0.04f; // 0: no bloom, 1: only the bright-colour chain
    int numPropagations = 6;     // light-propagation iterations, 1 to 12
};

// The values a frame is rendered with: an unknown output mode shows the final image, an unknown
// tone map is Clamp, propagations are brought into 1..12 and bloom values into their ranges
// (non-finite ones take the defaults).
RenderSettings sanitized(const RenderSettings& settings);

} // namespace ilx
