#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace ilx {

// A decoded image, bottom row first (as OpenGL takes it).
struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0; // 1, 3 or 4 (two-channel images are expanded to 4)
    bool hdr = false;           // 32-bit floats per channel, else 8-bit
    std::vector<std::uint8_t> pixels;
};

// Radiance HDR files start with "#?RADIANCE\n" or "#?RGBE\n".
bool hasRadianceSignature(const std::filesystem::path& path);

// Decodes the file, flipped vertically. Logs one error line and returns nothing when the file
// cannot be decoded, or when its width or height exceeds `maxSizePx` (checked from the header
// before decoding).
std::optional<DecodedImage> decodeImage(const std::filesystem::path& path, std::uint32_t maxSizePx);

// 1 when the width or height is 0 or not a power of two, else floor(log2(max)) + 1.
std::uint32_t textureMipLevels(std::uint32_t width, std::uint32_t height);

} // namespace ilx
