/*
 * Adapts a pool-backed texture to the frame graph. Create takes one from the TransientResources
 * allocator and destroy hands it back. The read and write hooks decode the flag word and bind the
 * texture through the RenderContext: reads as a sampler or a read-only image, writes only as a
 * write-only image.
 */
#include "engine/src/renderer/FrameGraphTexture.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/Fnv1a.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/TransientResources.h"

#include <glad/gl.h>
#include <fmt/format.h>

#include <algorithm>

namespace ilx {

std::size_t FrameGraphTexture::DescHash::operator()(const Desc& d) const {
    // Every field that the defaulted == compares is hashed, so equal descriptors always hash
    // alike.
    return Fnv1a{}
        .add(d.extent.width)
        .add(d.extent.height)
        .add(d.depth)
        .add(d.numMipLevels)
        .add(d.layers)
        .add(d.format)
        .add(d.cubemap)
        .add(d.shadowSampler)
        .add(d.wrap)
        .add(d.filter)
        .value();
}

void FrameGraphTexture::create(const Desc& desc, void* allocator) {
    transient = static_cast<TransientResources*>(allocator)->acquireTexture(desc);
    texture = transient.get();
}

void FrameGraphTexture::destroy(const Desc& desc, void* allocator) {
    static_cast<TransientResources*>(allocator)->releaseTexture(desc, std::move(transient));
    // Resetting leaves the member empty whatever releaseTexture did with the moved pointer.
    transient.reset();
    texture = nullptr;
}

void FrameGraphTexture::preRead(const Desc&, std::uint32_t flags, void* context) {
    auto& rc = *static_cast<RenderContext*>(context);
    // The ignored flag word decodes to type 0xFF and attachment flags to None, so both fall to
    // default and bind nothing.
    switch (bindingTypeOf(flags)) {
    case BindingType::Texture: rc.bindTexture(bindingIndexOf(flags), *texture); break;
    case BindingType::Image: rc.bindImage(bindingIndexOf(flags), *texture, 0, GL_READ_ONLY); break;
    default: break;
    }
}

void FrameGraphTexture::preWrite(const Desc&, std::uint32_t flags, void* context) {
    auto& rc = *static_cast<RenderContext*>(context);
    if (bindingTypeOf(flags) == BindingType::Image) {
        rc.bindImage(bindingIndexOf(flags), *texture, 0, GL_WRITE_ONLY);
    }
}

std::string FrameGraphTexture::toString(const Desc& d) {
    return fmt::format("{}x{} {}", d.extent.width, d.extent.height, pixelFormatName(d.format));
}

std::uint64_t FrameGraphTexture::byteSize(const Desc& d) {
    // Zero layers counts as one, and a cube multiplies by six faces: 4 layers with cubemap give
    // 24, 0 layers without give 1. The first factor is 64-bit, so the whole product is computed in
    // 64 bits.
    const std::uint64_t layers = std::max<std::uint32_t>(d.layers, 1) * (d.cubemap ? 6 : 1);
    return std::uint64_t{d.extent.width} * d.extent.height * std::max<std::uint32_t>(d.depth, 1) * layers *
           bytesPerTexel(d.format);
}

} // namespace ilx
