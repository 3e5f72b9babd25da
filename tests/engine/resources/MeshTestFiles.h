/*
 * Test helpers that write a binary STL file from a list of triangles and give the fixture and
 * asset directories as paths.
 */
#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ilx::test {

// Writes a binary STL of the given triangles (corners counter-clockwise); the face normals
// are left zero, which readers recompute.
inline void writeStl(const std::filesystem::path& path, const std::vector<std::array<glm::vec3, 3>>& triangles) {
    // An 80-byte header of spaces comes first, then the facet count, written in host byte order.
    std::string bytes(80, ' ');
    const auto count = static_cast<std::uint32_t>(triangles.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const auto& triangle : triangles) {
        const float zero[3] = {0, 0, 0};
        bytes.append(reinterpret_cast<const char*>(zero), 12);
        for (const glm::vec3& corner : triangle) bytes.append(reinterpret_cast<const char*>(&corner), 12);
        // The attribute field is two zero bytes, so each facet takes 12 + 36 + 2 = 50 bytes and
        // one triangle makes a file of 84 + 50 = 134 bytes.
        bytes.append(2, '\0');
    }
    // The parent directories are created first so that the stream can open the file in a new
    // fixture folder.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::filesystem::path fixtureDir() { return VORNIX_TEST_FIXTURE_DIR; }
inline std::filesystem::path assetDir() { return VORNIX_ASSET_DIR; }

} // namespace ilx::test
