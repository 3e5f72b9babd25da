/*
 * Connects two `TransientPool`s to the render context. The texture pool creates 3D, cube or 2D
 * textures and gives each a sampler derived from its descriptor. The buffer pool creates plain
 * buffers. Both pools destroy their objects through the context. Acquire and release forward
 * straight to the pools, and `update` ages both once per frame. Only textures are counted as
 * created and released.
 */
#include "engine/src/renderer/TransientResources.h"

#include "engine/src/core/Log.h"
#include "engine/src/renderer/RenderContext.h"

#include <glad/gl.h>

namespace ilx {

namespace {

// Turns the descriptor's filter, wrap mode and shadow flag into GL sampler state.
SamplerInfo samplerOf(const FrameGraphTexture::Desc& desc) {
    SamplerInfo sampler;
    const GLenum filter = desc.filter == TextureFilter::Nearest ? GL_NEAREST : GL_LINEAR;
    sampler.minFilter = filter;
    sampler.magFilter = filter;
    // Any descriptor with other than exactly one mip level gets nearest selection between levels.
    // A single-level texture gets no mip mode.
    sampler.mipmapMode = desc.numMipLevels != 1 ? GL_NEAREST : 0;
    GLenum wrap = GL_CLAMP_TO_EDGE;
    if (desc.wrap == TextureWrap::Repeat) {
        wrap = GL_REPEAT;
    } else if (desc.wrap == TextureWrap::ClampToOpaqueWhite) {
        // The border is 1 in every channel, so look-ups outside the edges read white.
        wrap = GL_CLAMP_TO_BORDER;
        sampler.borderColor = glm::vec4(1.0f);
    }
    sampler.wrapS = sampler.wrapT = sampler.wrapR = wrap;
    sampler.compareRefToTexture = desc.shadowSampler;
    return sampler;
}

} // namespace

TransientResources::TransientResources(RenderContext& context)
    : context_(context),
      textures_({[this](const FrameGraphTexture::Desc& desc) {
                     Texture texture;
                     // `depth` is checked first: a descriptor that sets both a depth and `cubemap`
                     // makes a 3D texture, and its mip levels and layers are not passed on.
                     if (desc.depth > 0) {
                         texture = context_.createTexture3D(desc.extent, desc.depth, desc.format);
                     } else if (desc.cubemap) {
                         texture = context_.createCubemap(desc.extent.width, desc.format, desc.numMipLevels, desc.layers);
                     } else {
                         texture = context_.createTexture2D(desc.extent, desc.format, desc.numMipLevels, desc.layers);
                     }
                     context_.setupSampler(texture, samplerOf(desc));
                     ++texturesCreated_;
                     ILX_INFO("Created texture: {}", texture.id());
                     // The texture is moved into a `shared_ptr`, which is the resource type both
                     // pools and the graph hand around.
                     return std::make_shared<Texture>(std::move(texture));
                 },
                 [this](std::shared_ptr<Texture>& texture, const FrameGraphTexture::Desc&) {
                     ILX_INFO("Released resource: {}", texture->id());
                     ++texturesReleased_;
                     context_.destroy(*texture);
                 },
                 [](const FrameGraphTexture::Desc& desc) { return FrameGraphTexture::byteSize(desc); }}),
      buffers_({[this](const FrameGraphBuffer::Desc& desc) {
                    auto buffer = std::make_shared<Buffer>(context_.createBuffer(desc.sizeBytes));
                    ILX_INFO("Created buffer: {}", buffer->id());
                    return buffer;
                },
                [this](std::shared_ptr<Buffer>& buffer, const FrameGraphBuffer::Desc&) {
                    ILX_INFO("Released resource: {}", buffer->id());
                    context_.destroy(*buffer);
                },
                [](const FrameGraphBuffer::Desc& desc) { return desc.sizeBytes; }}) {}

std::shared_ptr<Texture> TransientResources::acquireTexture(const FrameGraphTexture::Desc& desc) {
    return textures_.acquire(desc);
}

void TransientResources::releaseTexture(const FrameGraphTexture::Desc& desc, std::shared_ptr<Texture> texture) {
    textures_.release(desc, std::move(texture));
}

std::shared_ptr<Buffer> TransientResources::acquireBuffer(const FrameGraphBuffer::Desc& desc) {
    return buffers_.acquire(desc);
}

void TransientResources::releaseBuffer(const FrameGraphBuffer::Desc& desc, std::shared_ptr<Buffer> buffer) {
    buffers_.release(desc, std::move(buffer));
}

// Each pool resets its per-frame byte count here. A second call in the same frame would therefore
// see a zero budget and destroy every free object.
void TransientResources::update(float dtS) {
    textures_.update(dtS);
    buffers_.update(dtS);
}

} // namespace ilx
