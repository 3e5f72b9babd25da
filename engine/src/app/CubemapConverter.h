#pragma once

#include "engine/src/renderer/ShaderProgram.h"
#include "engine/src/renderer/Texture.h"

#include <cstdint>

namespace ilx {

class RenderContext;

// Turns an equirectangular image into a cube map (16-bit float, linear filtering, clamped),
// on the GPU.
class CubemapConverter {
public:
    // `context` must outlive the converter. Throws std::runtime_error when the program does
    // not build.
    explicit CubemapConverter(RenderContext& context);
    ~CubemapConverter();
    CubemapConverter(const CubemapConverter&) = delete;
    CubemapConverter& operator=(const CubemapConverter&) = delete;

    // Face size for an image of `height` rows: height × 2/π rounded down to a multiple of 8,
    // then up to the next power of two, at least 8.
    static std::uint32_t faceSize(std::uint32_t imageHeight);

    Texture convert(const Texture& equirectangular, std::uint32_t faceSize);

private:
    RenderContext& context_;
    ShaderProgram program_;
};

} // namespace ilx
