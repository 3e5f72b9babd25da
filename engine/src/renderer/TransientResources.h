#pragma once

#include "engine/src/renderer/FrameGraphBuffer.h"
#include "engine/src/renderer/FrameGraphTexture.h"
#include "engine/src/renderer/TransientPool.h"

#include <memory>

namespace ilx {

class RenderContext;

// The frame graph's allocator: textures and buffers pooled by descriptor across frames.
class TransientResources {
public:
    explicit TransientResources(RenderContext& context);
    ~TransientResources() = default; // the pools destroy their free objects

    std::shared_ptr<Texture> acquireTexture(const FrameGraphTexture::Desc& desc);
    void releaseTexture(const FrameGraphTexture::Desc& desc, std::shared_ptr<Texture> texture);
    std::shared_ptr<Buffer> acquireBuffer(const FrameGraphBuffer::Desc& desc);
    void releaseBuffer(const FrameGraphBuffer::Desc& desc, std::shared_ptr<Buffer> buffer);

    // After each frame: ages the free objects and frees the stale ones.
    void update(float dtS);

    std::size_t texturesCreated() const { return texturesCreated_; }
    std::size_t texturesReleased() const { return texturesReleased_; }
    std::size_t freeTextureCount() const { return textures_.freeCount(); }

private:
    RenderContext& context_;
    std::size_t texturesCreated_ = 0;
    std::size_t texturesReleased_ = 0;
    TransientPool<std::shared_ptr<Texture>, FrameGraphTexture::Desc, FrameGraphTexture::DescHash> textures_;
    TransientPool<std::shared_ptr<Buffer>, FrameGraphBuffer::Desc, FrameGraphBuffer::DescHash> buffers_;
};

} // namespace ilx
