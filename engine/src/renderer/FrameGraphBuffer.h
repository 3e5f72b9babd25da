/*
 * Describes a frame-graph buffer by its size alone and holds two things: a raw pointer that the
 * hooks bind through and, for transients, the shared pool buffer that keeps it alive between
 * create and destroy.
 */
#pragma once

#include "engine/src/renderer/Buffer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace ilx {

struct FrameGraphBuffer {
    struct Desc {
        std::uint64_t sizeBytes = 0;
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

    Buffer* buffer = nullptr;          // not owned when imported
    std::shared_ptr<Buffer> transient; // the pool's buffer while in use
};

} // namespace ilx
