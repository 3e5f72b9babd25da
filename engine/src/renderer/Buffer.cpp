/*
 * Buffer only tracks a GL name and nothing here frees it, so the destructor and move assignment
 * just warn when a held name would be dropped.
 */
#include "engine/src/renderer/Buffer.h"

#include "engine/src/core/Log.h"

#include <glad/gl.h>

namespace ilx {

Buffer::~Buffer() {
    reportLeak();
}

Buffer& Buffer::operator=(Buffer&& other) noexcept {
    if (this != &other) {
        reportLeak();
        id_ = std::exchange(other.id_, 0);
        sizeBytes_ = std::exchange(other.sizeBytes_, 0);
    }
    return *this;
}

void Buffer::reportLeak() const {
    if (id_ != 0) {
        ILX_WARN("Buffer leak: {}", id_);
    }
}

std::uint32_t IndexBuffer::indexType() const {
    switch (indexSizeBytes_) {
    case 1: return GL_UNSIGNED_BYTE;
    case 2: return GL_UNSIGNED_SHORT;
    // Any other width, including the 0 of a default IndexBuffer, maps to 32-bit indices.
    default: return GL_UNSIGNED_INT;
    }
}

} // namespace ilx
