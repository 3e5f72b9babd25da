#pragma once

#include <cstdint>

namespace ilx {

// The flag word of a frame-graph read or write: what the resource's hook binds before the
// pass runs, and where. frameGraphFlagsIgnored (all ones) and attachment use bind nothing.
enum class BindingType : std::uint32_t {
    None = 0,          // an attachment, or bound by the pass itself
    Texture = 1,       // sampled texture on unit `index`
    Image = 2,         // image unit `index` (read-only for reads, write-only for writes)
    UniformBuffer = 3, // uniform block binding `index`
    StorageBuffer = 4, // shader storage binding `index`
};

constexpr std::uint32_t bindingFlags(BindingType type, std::uint32_t index) {
    return (static_cast<std::uint32_t>(type) << 24) | (index & 0xFFFFFFu);
}
constexpr BindingType bindingTypeOf(std::uint32_t flags) {
    return static_cast<BindingType>(flags >> 24);
}
constexpr std::uint32_t bindingIndexOf(std::uint32_t flags) {
    return flags & 0xFFFFFFu;
}
inline constexpr std::uint32_t attachmentFlags = 0;

} // namespace ilx
