#pragma once

#include "engine/src/resources/ImportedMaterial.h"
#include "engine/src/resources/ImportedMesh.h"

#include <glm/vec3.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ilx {

// Why the model importer must not be given this STL file, or nothing. Its size test of a
// binary file wraps at 32 bits: a header claiming 2^31 + n facets in a small file passes it,
// and the importer then allocates tens of gigabytes and reads past the file's end.
std::optional<std::string> binaryStlHazard(const std::filesystem::path& file);

// The triangles of a binary STL file as stored: three corners and one normal each.
struct StlTriangles {
    std::vector<glm::vec3> corners;     // 3 per triangle, in the file's unit and frame
    std::vector<glm::vec3> faceNormals; // 1 per triangle, as written
};

// The triangles of a plain binary STL: the size is 84 + 50 × count, no byte-order mark, no
// colours (no "COLOR=" in the header, no facet colour bit), every corner finite, every normal
// finite and non-zero, no triangle with two equal corners, at most a million triangles.
// Nothing for any other file: ASCII, coloured or damaged files, which the model importer reads
// (and repairs: it recomputes missing normals and drops degenerate triangles).
std::optional<StlTriangles> parsePlainBinaryStl(std::string_view bytes);

// The bytes of a plain binary STL packed exactly as the model importer and importSceneMeshes
// pack them with the shared settings (vertices joined, triangles ordered for the vertex cache,
// normals normalised, one sub-mesh without a material), at a fraction of the cost. Nothing,
// without a line logged, for bytes this reader does not reproduce exactly.
std::optional<ImportedMesh> packPlainBinaryStl(std::string_view bytes);

// The same from a file, with the importer's default material (named "<file>#0") when
// `loadTexture` is given. Nothing, without a line logged, when the file cannot be read or is
// not plain: the caller hands such files to the importer.
std::optional<ImportedMesh> importPlainBinaryStl(const std::filesystem::path& file,
                                                 const TextureLoadFunction& loadTexture);

} // namespace ilx
