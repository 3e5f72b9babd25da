/*
 * Turns a triangle list into binary STL bytes: a header cut or padded with spaces to 80 bytes,
 * then the triangle count, then per triangle a normal worked out from its corners, the nine corner
 * coordinates and a zero attribute word. Every number is written byte by byte, least significant
 * first.
 */
#include "tools/assetgen/StlWriter.h"

#include <glm/geometric.hpp>

#include <cstdint>
#include <cstring>

namespace oru::assetgen {
namespace {

// Narrows to a 32-bit float, copies out its bit pattern and writes the lowest byte first, so the
// file is little-endian whatever the host's byte order.
void appendFloat(std::string& out, double value) {
    const float f = static_cast<float>(value);
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
}

} // namespace

std::string writeBinaryStl(const std::vector<Triangle>& triangles) {
    return writeBinaryStl(triangles, "vornix-assetgen mesh");
}

std::string writeBinaryStl(const std::vector<Triangle>& triangles, std::string_view header) {
    std::string out(header.substr(0, 80));
    out.resize(80, ' ');
    const auto count = static_cast<std::uint32_t>(triangles.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((count >> (8 * i)) & 0xff));
    for (const Triangle& t : triangles) {
        // With corners counter-clockwise seen from outside, (t1 − t0) × (t2 − t0) points outward.
        const glm::dvec3 normal = glm::normalize(glm::cross(t[1] - t[0], t[2] - t[0]));
        for (int c = 0; c < 3; ++c) appendFloat(out, normal[c]);
        for (const auto& corner : t)
            for (int c = 0; c < 3; ++c) appendFloat(out, corner[c]);
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

} // namespace oru::assetgen
