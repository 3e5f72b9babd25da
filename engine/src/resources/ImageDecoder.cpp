/*
 * Decodes image files with stb_image into packed pixel arrays, bottom row first. decodeImage first
 * reads only the header, to reject files it cannot read or that exceed the size limit. It then
 * chooses float or 8-bit decoding by the Radiance signature and copies the pixels into an owned
 * vector. textureMipLevels gives the mip chain length for power-of-two sizes.
 */
#include "engine/src/resources/ImageDecoder.h"

#include "engine/src/core/Log.h"

#include <stb_image.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>

namespace ilx {

bool hasRadianceSignature(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // The buffer is zero-filled, and gcount gives how much was read, so a file shorter than a
    // signature is only compared over the length it has.
    char head[11] = {};
    file.read(head, sizeof(head));
    const std::streamsize got = file.gcount();
    return (got >= 11 && std::memcmp(head, "#?RADIANCE\n", 11) == 0) ||
           (got >= 7 && std::memcmp(head, "#?RGBE\n", 7) == 0);
}

std::optional<DecodedImage> decodeImage(const std::filesystem::path& path, std::uint32_t maxSizePx) {
    const std::string name = path.string();
    int width = 0, height = 0, channels = 0;
    if (!stbi_info(name.c_str(), &width, &height, &channels)) {
        ILX_ERROR("Failed to load texture {}: {}", name, stbi_failure_reason() ? stbi_failure_reason() : "unknown");
        return std::nullopt;
    }
    if (width <= 0 || height <= 0 || static_cast<std::uint32_t>(width) > maxSizePx ||
        static_cast<std::uint32_t>(height) > maxSizePx) {
        ILX_ERROR("Failed to load texture {}: {}x{} is beyond the largest texture size {}", name, width, height, maxSizePx);
        return std::nullopt;
    }
    // Two channels (grey and alpha) have no texture format of their own here: expand to RGBA.
    const int wanted = channels == 2 ? 4 : 0;
    DecodedImage image;
    image.hdr = hasRadianceSignature(path);
    // The flip setting is per thread. It is cleared right after decoding so that later loads on
    // this thread are not flipped.
    stbi_set_flip_vertically_on_load_thread(1);
    void* pixels = image.hdr ? static_cast<void*>(stbi_loadf(name.c_str(), &width, &height, &channels, wanted))
                             : static_cast<void*>(stbi_load(name.c_str(), &width, &height, &channels, wanted));
    stbi_set_flip_vertically_on_load_thread(0);
    if (!pixels) {
        ILX_ERROR("Failed to load texture {}: {}", name, stbi_failure_reason() ? stbi_failure_reason() : "unknown");
        return std::nullopt;
    }
    // The stb buffer is freed on every path after this point, including when the copy below
    // throws.
    std::unique_ptr<void, void (*)(void*)> owned(pixels, stbi_image_free);
    image.width = static_cast<std::uint32_t>(width);
    image.height = static_cast<std::uint32_t>(height);
    // When the image is expanded, `channels` still holds the file's count of 2, so the requested 4
    // is stored instead.
    image.channels = static_cast<std::uint32_t>(wanted ? wanted : channels);
    const std::size_t bytes =
        std::size_t{image.width} * image.height * image.channels * (image.hdr ? sizeof(float) : 1);
    image.pixels.assign(static_cast<const std::uint8_t*>(pixels), static_cast<const std::uint8_t*>(pixels) + bytes);
    return image;
}

std::uint32_t textureMipLevels(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || !std::has_single_bit(width) || !std::has_single_bit(height)) {
        return 1;
    }
    // For 512×256, bit_width(512) is 10, so the chain runs from 512 down to 1 over 10 levels.
    return static_cast<std::uint32_t>(std::bit_width(std::max(width, height)));
}

} // namespace ilx
