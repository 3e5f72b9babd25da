#pragma once

#include "engine/src/renderer/PixelFormat.h"

#include <glm/vec4.hpp>

#include <cstdint>
#include <utility>

namespace ilx {

enum class TextureType : std::uint32_t {
    Texture2D = 0x0DE1,
    Texture3D = 0x806F,
    CubeMap = 0x8513,
    Texture2DArray = 0x8C1A,
    CubeMapArray = 0x9009,
};

// Filters and wraps take the GL enum values.
struct SamplerInfo {
    std::uint32_t minFilter = 0x2601; // GL_LINEAR
    std::uint32_t magFilter = 0x2601; // GL_LINEAR
    std::uint32_t mipmapMode = 0;     // 0: none; GL_NEAREST or GL_LINEAR between levels
    std::uint32_t wrapS = 0x812F;     // GL_CLAMP_TO_EDGE
    std::uint32_t wrapT = 0x812F;
    std::uint32_t wrapR = 0x812F;
    bool compareRefToTexture = false; // depth comparison (shadow samplers), GL_LEQUAL
    float maxAnisotropy = 1.0f;
    glm::vec4 borderColor{0.0f};
    bool operator==(const SamplerInfo&) const = default;
};

struct Extent2D {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Extent2D&) const = default;
};

// Mip levels of a full chain: floor(log2(max(width, height))) + 1; 1 for an empty extent.
std::uint32_t fullMipChainLevels(Extent2D extent);

// A GL texture. Move-only; only the render context creates and destroys it, and one still
// holding a GL name when it dies logs "Texture leak: {}".
class Texture {
public:
    Texture() = default;
    ~Texture();
    Texture(Texture&& other) noexcept { *this = std::move(other); }
    Texture& operator=(Texture&& other) noexcept;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    std::uint32_t id() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    TextureType type() const { return type_; }
    Extent2D extent() const { return extent_; }
    std::uint32_t depth() const { return depth_; }
    std::uint32_t mipLevels() const { return mipLevels_; }
    std::uint32_t layers() const { return layers_; }
    PixelFormat pixelFormat() const { return format_; }
    const SamplerInfo& sampler() const { return sampler_; }

private:
    friend class RenderContext;

    std::uint32_t id_ = 0;
    TextureType type_ = TextureType::Texture2D;
    Extent2D extent_;
    std::uint32_t depth_ = 0;
    std::uint32_t mipLevels_ = 0;
    std::uint32_t layers_ = 0;
    PixelFormat format_ = PixelFormat::Undefined;
    SamplerInfo sampler_;
};

} // namespace ilx
