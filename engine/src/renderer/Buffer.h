#pragma once

#include <cstdint>
#include <utility>

namespace ilx {

// A GL buffer with immutable storage. Move-only; only the render context creates and destroys
// it, and one still holding a GL name when it dies is reported as a leak.
class Buffer {
public:
    Buffer() = default;
    Buffer(std::uint32_t id, std::uint64_t sizeBytes) : id_(id), sizeBytes_(sizeBytes) {}
    virtual ~Buffer();
    Buffer(Buffer&& other) noexcept
        : id_(std::exchange(other.id_, 0)), sizeBytes_(std::exchange(other.sizeBytes_, 0)) {}
    Buffer& operator=(Buffer&& other) noexcept;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    std::uint32_t id() const { return id_; }
    std::uint64_t sizeBytes() const { return sizeBytes_; }
    explicit operator bool() const { return id_ != 0; }

private:
    friend class RenderContext;
    void reportLeak() const;

    std::uint32_t id_ = 0;
    std::uint64_t sizeBytes_ = 0;
};

class VertexBuffer : public Buffer {
public:
    VertexBuffer() = default;
    VertexBuffer(Buffer&& buffer, std::uint32_t strideBytes) : Buffer(std::move(buffer)), strideBytes_(strideBytes) {}
    std::uint32_t strideBytes() const { return strideBytes_; }
    std::uint64_t vertexCount() const { return strideBytes_ ? sizeBytes() / strideBytes_ : 0; }

private:
    std::uint32_t strideBytes_ = 0;
};

class IndexBuffer : public Buffer {
public:
    IndexBuffer() = default;
    // `indexSizeBytes` 1, 2 or 4.
    IndexBuffer(Buffer&& buffer, std::uint32_t indexSizeBytes) : Buffer(std::move(buffer)), indexSizeBytes_(indexSizeBytes) {}
    std::uint32_t indexSizeBytes() const { return indexSizeBytes_; }
    // GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT or GL_UNSIGNED_INT.
    std::uint32_t indexType() const;
    std::uint64_t indexCount() const { return indexSizeBytes_ ? sizeBytes() / indexSizeBytes_ : 0; }

private:
    std::uint32_t indexSizeBytes_ = 0;
};

} // namespace ilx
