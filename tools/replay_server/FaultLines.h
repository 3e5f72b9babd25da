#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace oru::replay {

// Malformed lines the server sends on request, to test what a client makes of them. None of
// them holds a line end; none starts with '@' or "HIERARCHY", so a client takes each for a
// frame line.

// `length` random bytes (any value but CR, LF and NUL), the same for the same seed.
std::string garbageLine(size_t length, uint32_t seed);

// The frame line with its value number `valueIndex` (0-based; the last one when the line has
// fewer) replaced by `replacement`.
std::string frameWithValueReplaced(std::string_view frameLine, size_t valueIndex,
                                   std::string_view replacement);

// A line of `length` bytes of valid-looking numbers ("1 1 1 ..."), longer than any client
// takes when `length` exceeds its limit.
std::string overlongLine(size_t length);

// A complete header (up to "Frame Time:", lines ended by "\n") with `jointCount` joints: one
// root and its children side by side, without channels, so it stays small (about 30 bytes a
// joint) and fits one datagram.
std::string headerWithJoints(int jointCount, double frameTimeS);

} // namespace oru::replay
