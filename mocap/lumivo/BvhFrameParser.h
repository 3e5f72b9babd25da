#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace lumivo {

inline constexpr double kMaxAbsFrameValue = 1e6;

// Reads one frame line of exactly expectedCount numbers separated by spaces or tabs into values.
// Returns 0, or LMX_ERROR_FRAME_VALUE_COUNT, LMX_ERROR_FRAME_NOT_A_NUMBER or
// LMX_ERROR_FRAME_VALUE_RANGE (nan, inf, |v| > 1e6) for the first fault met; values is then
// unspecified. Work is bounded by the line length.
std::uint32_t parseFrameLine(std::string_view line, std::size_t expectedCount, std::vector<double>& values);

} // namespace lumivo
