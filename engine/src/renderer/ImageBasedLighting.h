#pragma once

#include "engine/src/renderer/PassCommon.h"
#include "engine/src/renderer/Texture.h"

#include <optional>

namespace ilx {

// Split-sum image-based lighting: the BRDF table (made once) and, from an environment cube
// map, the diffuse irradiance map and the pre-filtered specular map (one roughness per mip
// level). The environment is first copied into a mip-mapped cube of `environmentSize`, so the
// filters read blurred levels and need few samples (filtered importance sampling).
class ImageBasedLighting {
public:
    struct Parameters {
        std::uint32_t brdfSize = 128;         // BRDF table, RG16F
        std::uint32_t brdfSamples = 128;
        std::uint32_t environmentSize = 128;  // mip-mapped copy of the environment
        std::uint32_t irradianceSize = 32;
        std::uint32_t irradianceSamples = 256;
        std::uint32_t prefilteredSize = 128;
        std::uint32_t prefilteredLevels = 6;  // roughness 0, 0.2 ... 1
        std::uint32_t prefilteredSamples = 64;
    };

    // Builds the programs and the BRDF table; throws std::runtime_error naming the shader files.
    ImageBasedLighting(RenderContext& context, const Parameters& parameters);
    ImageBasedLighting(RenderContext& context) : ImageBasedLighting(context, Parameters{}) {}
    ~ImageBasedLighting();
    ImageBasedLighting(const ImageBasedLighting&) = delete;
    ImageBasedLighting& operator=(const ImageBasedLighting&) = delete;

    // Replaces the irradiance and pre-filtered maps (the old ones are freed).
    void generate(const Texture& environment);
    void release();

    Texture& brdf() { return brdf_; }
    Texture* irradiance() { return irradiance_ ? &*irradiance_ : nullptr; }
    Texture* prefiltered() { return prefiltered_ ? &*prefiltered_ : nullptr; }

private:
    void renderCube(Texture& target, std::uint32_t mipLevel, const ShaderProgram& program);

    RenderContext& context_;
    Parameters parameters_;
    OwnedProgram brdfProgram_;
    OwnedProgram copyProgram_;
    OwnedProgram irradianceProgram_;
    OwnedProgram prefilterProgram_;
    Texture brdf_;
    std::optional<Texture> irradiance_;
    std::optional<Texture> prefiltered_;
};

} // namespace ilx
