#pragma once

#include "tools/assetgen/TriangleShapes.h"

#include <string>
#include <vector>

namespace oru::assetgen {

// A binary STL: 80-byte header, little-endian count, per triangle the face normal and three
// corners as 32-bit floats.
std::string writeBinaryStl(const std::vector<Triangle>& triangles);

} // namespace oru::assetgen
