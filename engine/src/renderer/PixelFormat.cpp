/*
 * Maps pixel formats to display names, to depth and integer classes, and to texel sizes. Any value
 * without a case takes the default branch.
 */
#include "engine/src/renderer/PixelFormat.h"

namespace ilx {

std::string_view pixelFormatName(PixelFormat format) {
    switch (format) {
    case PixelFormat::RGB8_UNorm: return "RGB8_UNorm";
    case PixelFormat::RGBA8_UNorm: return "RGBA8_UNorm";
    case PixelFormat::Depth16: return "Depth16";
    case PixelFormat::Depth24: return "Depth24";
    case PixelFormat::R8_UNorm: return "R8_Unorm";
    case PixelFormat::R16F: return "R16F";
    case PixelFormat::RG16F: return "RG16F";
    case PixelFormat::RGB32F: return "RGB32F";
    case PixelFormat::RGBA16F: return "RGBA16F";
    case PixelFormat::RGB16F: return "RGB16F";
    case PixelFormat::Depth32F: return "Depth32F";
    case PixelFormat::RGBA32UI: return "RGBA32UI";
    case PixelFormat::RGB8_SNorm: return "RGB8_SNorm";
    case PixelFormat::RGBA8_SNorm: return "RGBA8_SNorm";
    // Reached by Undefined, by values outside the enum, and by listed formats with no case here,
    // such as R32F.
    default: return "Undefined";
    }
}

bool isDepthFormat(PixelFormat format) {
    return format == PixelFormat::Depth16 || format == PixelFormat::Depth24 || format == PixelFormat::Depth32F;
}

bool isIntegerFormat(PixelFormat format) {
    // Only the two unsigned-integer formats count; every float, normalised and depth format
    // returns false.
    return format == PixelFormat::RG32UI || format == PixelFormat::RGBA32UI;
}

std::uint32_t bytesPerTexel(PixelFormat format) {
    switch (format) {
    case PixelFormat::R8_UNorm: return 1;
    case PixelFormat::R16F: case PixelFormat::Depth16: return 2;
    case PixelFormat::RGB8_UNorm: case PixelFormat::RGB8_SNorm: return 3;
    case PixelFormat::RGBA8_UNorm: case PixelFormat::RGBA8_SNorm: case PixelFormat::R32F:
    // Depth24 counts as 4 bytes here, not 3.
    case PixelFormat::RG16F: case PixelFormat::Depth24: case PixelFormat::Depth32F: return 4;
    // Three half floats make 6 bytes, counted without padding.
    case PixelFormat::RGB16F: return 6;
    case PixelFormat::RGBA16F: case PixelFormat::RG32UI: return 8;
    case PixelFormat::RGB32F: return 12;
    case PixelFormat::RGBA32F: case PixelFormat::RGBA32UI: return 16;
    default: return 0;
    }
}

} // namespace ilx
