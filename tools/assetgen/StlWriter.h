#pragma once

#include "tools/assetgen/TriangleShapes.h"

#include <string>
#include <string_view>
#include <vector>

namespace oru::assetgen {

// A binary STL: 80-byte header, little-endian count, per triangle the face normal and three
// corners as 32-bit floats.
std::string writeBinaryStl(const std::vector<Triangle>& triangles);
// The same with its own header text (cut or padded to 80 bytes). CAD exporters often start it
// with "solid", which a reader must not take for an ASCII file.
std::string writeBinaryStl(const std::vector<Triangle>& triangles, std::string_view header);

} // namespace oru::assetgen
