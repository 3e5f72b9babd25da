#pragma once

#include "engine/src/renderer/PixelFormat.h"
#include "engine/src/renderer/Texture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ilx {

enum class TextureWrap : std::uint8_t { ClampToEdge, ClampToOpaqueWhite, Repeat };
enum class TextureFilter : std::uint8_t { Linear, Nearest };

// A texture in the frame graph: imported ones point at a texture owned elsewhere, transient
// ones own a texture taken from the pool while the graph uses it.
struct FrameGraphTexture {
    struct Desc {
        Extent2D extent;
        std::uint32_t depth = 0;        // > 0: a 3D texture
        std::uint32_t numMipLevels = 1; // 0: the full chain
        std::uint32_t layers = 0;       // > 0: an array
        PixelFormat format = PixelFormat::Undefined;
        bool cubemap = false;
        bool shadowSampler = false; // depth comparison
        TextureWrap wrap = TextureWrap::ClampToEdge;
        TextureFilter filter = TextureFilter::Linear;
        bool operator==(const Desc&) const = default;
    };
    struct DescHash {
        std::size_t operator()(const Desc& desc) const;
    };

    void create(const Desc& desc, void* allocator);
    void destroy(const Desc& desc, void* allocator);
    void preRead(const Desc& desc, std::uint32_t flags, void* context);
    void preWrite(const Desc& desc, std::uint32_t flags, void* context);
    static std::string toString(const Desc& desc);
    static std::uint64_t byteSize(const Desc& desc);

    Texture* texture = nullptr;         // not owned when imported
    std::shared_ptr<Texture> transient; // the pool's texture while in use
};

} // namespace ilx
