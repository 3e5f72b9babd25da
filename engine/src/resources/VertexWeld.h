#pragma once

#include <glm/vec3.hpp>

#include <cstdint>
#include <optional>
#include <vector>

namespace ilx {

// An indexed triangle mesh with one position and one normal per vertex.
struct WeldedMesh {
    std::vector<glm::vec3> positions;  // in the file's unit and frame
    std::vector<glm::vec3> normals;    // as the file gives them (not normalised here)
    std::vector<std::uint32_t> indices; // three per triangle, corners in file order
};

// Joins the corners of a triangle soup (corner i of triangle t at `corners[3t + i]`, every
// corner with its triangle's normal `faceNormals[t]`) into shared vertices the way the model
// importer joins identical vertices: a corner becomes the first earlier vertex at the same
// position whose normal lies within 1e-5 of its own, else a new vertex (first appearance
// order; the first corner's values are kept). Nothing when the importer's own choice could
// not be told for certain, which then has to make the mesh itself: a normal whose distance is
// near 1e-5, a corner close to several vertices, or two vertices at distinct positions within
// 2e-5 of each other with normals within that tolerance (the importer may join them,
// depending on its own sort order).
std::optional<WeldedMesh> weldTriangleCorners(const std::vector<glm::vec3>& corners,
                                              const std::vector<glm::vec3>& faceNormals);

} // namespace ilx
