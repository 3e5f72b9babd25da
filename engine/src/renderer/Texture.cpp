/*
 * Holds the mip-count helper and the texture's leak warnings. GL names are never deleted here; a
 * texture that still holds one is only reported.
 */
#include "engine/src/renderer/Texture.h"

#include "engine/src/core/Log.h"

#include <algorithm>
#include <bit>

namespace ilx {

std::uint32_t fullMipChainLevels(Extent2D extent) {
    const std::uint32_t largest = std::max(extent.width, extent.height);
    // `bit_width` is floor(log2) + 1. For 1920 by 1080 the largest side is 1920, whose bit width
    // is 11, so the chain has 11 levels.
    return largest == 0 ? 1 : static_cast<std::uint32_t>(std::bit_width(largest));
}

Texture::~Texture() {
    if (id_ != 0) {
        ILX_WARN("Texture leak: {}", id_);
    }
}

Texture& Texture::operator=(Texture&& other) noexcept {
    if (this != &other) {
        if (id_ != 0) {
            ILX_WARN("Texture leak: {}", id_);
        }
        // Takes the name and leaves `other` at 0, so its destructor stays silent. Any name this
        // texture held before is dropped after the warning.
        id_ = std::exchange(other.id_, 0);
        type_ = other.type_;
        extent_ = other.extent_;
        depth_ = other.depth_;
        mipLevels_ = other.mipLevels_;
        layers_ = other.layers_;
        format_ = other.format_;
        sampler_ = other.sampler_;
    }
    return *this;
}

} // namespace ilx
