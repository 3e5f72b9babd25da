/*
 * Adapts a pool-backed GPU buffer to the frame graph's resource hooks. Create and destroy borrow
 * it from, and return it to, the TransientResources passed as allocator. The read and write hooks
 * bind it through the RenderContext passed as context, at the binding point packed in the flag
 * word.
 */
#include "engine/src/renderer/FrameGraphBuffer.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/Fnv1a.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/TransientResources.h"

namespace ilx {

std::size_t FrameGraphBuffer::DescHash::operator()(const Desc& d) const {
    // Only sizeBytes is hashed, which is all that the defaulted == compares, so equal descriptors
    // always hash alike.
    return Fnv1a{}.add(d.sizeBytes).value();
}

void FrameGraphBuffer::create(const Desc& desc, void* allocator) {
    transient = static_cast<TransientResources*>(allocator)->acquireBuffer(desc);
    buffer = transient.get();
}

void FrameGraphBuffer::destroy(const Desc& desc, void* allocator) {
    static_cast<TransientResources*>(allocator)->releaseBuffer(desc, std::move(transient));
    transient.reset();
    buffer = nullptr;
}

void FrameGraphBuffer::preRead(const Desc&, std::uint32_t flags, void* context) {
    auto& rc = *static_cast<RenderContext*>(context);
    switch (bindingTypeOf(flags)) {
    case BindingType::UniformBuffer: rc.bindUniformBuffer(bindingIndexOf(flags), *buffer); break;
    case BindingType::StorageBuffer: rc.bindStorageBuffer(bindingIndexOf(flags), *buffer); break;
    default: break;
    }
}

void FrameGraphBuffer::preWrite(const Desc& desc, std::uint32_t flags, void* context) {
    preRead(desc, flags, context);
}

std::string FrameGraphBuffer::toString(const Desc& d) {
    return std::to_string(d.sizeBytes) + " bytes";
}

} // namespace ilx
