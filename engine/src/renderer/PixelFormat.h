#pragma once

#include <cstdint>
#include <string_view>

namespace ilx {

// Pixel formats of textures; the values are the OpenGL internal formats.
enum class PixelFormat : std::uint32_t {
    Undefined = 0,
    R8_UNorm = 33321,
    R16F = 33325,
    R32F = 33326,
    RG16F = 33327,
    RG32UI = 33340,
    RGB8_UNorm = 32849,
    RGBA8_UNorm = 32856,
    RGB8_SNorm = 36758,
    RGBA8_SNorm = 36759,
    RGB16F = 34843,
    RGBA16F = 34842,
    RGB32F = 34837,
    RGBA32F = 34836,
    RGBA32UI = 36208,
    Depth16 = 33189,
    Depth24 = 33190,
    Depth32F = 36012,
};

// The display name ("RGB8_UNorm", "Depth24"...); "Undefined" for any value outside the named
// list.
std::string_view pixelFormatName(PixelFormat format);
bool isDepthFormat(PixelFormat format);
bool isIntegerFormat(PixelFormat format);
// Bytes per texel (for the pool's memory budget); 0 for Undefined.
std::uint32_t bytesPerTexel(PixelFormat format);

} // namespace ilx
