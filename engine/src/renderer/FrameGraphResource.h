#pragma once

#include <concepts>
#include <cstdint>
#include <string>

namespace ilx {

// Id of one version of a frame-graph resource (an index into the graph's resource nodes).
using FrameGraphResource = std::int32_t;
inline constexpr FrameGraphResource invalidFrameGraphResource = -1;

// A read or write flag word of all ones asks the resource's hooks to bind nothing (the pass
// binds the resource itself, or uses it as an attachment).
inline constexpr std::uint32_t frameGraphFlagsIgnored = ~std::uint32_t{0};

// What the graph needs from a resource type T: its descriptor type `T::Desc`, creation and
// destruction through the execution's allocator (the transient pool), and the hooks that run
// before a pass reads or writes it (binding it to the points the flag word names). The
// allocator and the context are opaque to the graph: the renderer passes its transient pool
// and its render context, tests pass their mocks.
template <typename T>
concept FrameGraphResourceType = std::movable<T> && requires(T resource, const typename T::Desc& descriptor,
                                                             std::uint32_t flags, void* opaque) {
    resource.create(descriptor, opaque);
    resource.destroy(descriptor, opaque);
    resource.preRead(descriptor, flags, opaque);
    resource.preWrite(descriptor, flags, opaque);
    { T::toString(descriptor) } -> std::convertible_to<std::string>;
};

} // namespace ilx
