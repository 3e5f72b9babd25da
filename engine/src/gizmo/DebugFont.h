#pragma once

#include <cstdint>
#include <vector>

namespace ilx::dd {

// The built-in monospaced font: printable ASCII (32..126) drawn as 5 x 7 dot glyphs, laid out
// in a 256 x 256 single-channel atlas of 16 x 16 cells of 16 x 16 pixels, each dot 2 x 2
// pixels. Character c sits in cell (c % 16, c / 16).
inline constexpr int fontAtlasSize = 256;
inline constexpr int fontCellSize = 16;
inline constexpr int fontGlyphWidthPx = 10;  // 5 dots of 2 pixels
inline constexpr int fontGlyphHeightPx = 14; // 7 dots of 2 pixels
inline constexpr int fontAdvancePx = 12;     // per character at scale 1
inline constexpr int fontLineHeightPx = 16;

// Expands the packed glyphs into the atlas (row 0 at the top), 0 or 255 per pixel.
std::vector<std::uint8_t> expandFontAtlas();

} // namespace ilx::dd
