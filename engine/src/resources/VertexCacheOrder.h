#pragma once

#include <cstdint>
#include <vector>

namespace ilx {

// Post-transform cache size the model importer orders triangles for (its default).
inline constexpr std::uint32_t kVertexCacheDepth = 12;

// Reorders the triangles of `indices` (three per triangle, every vertex below `vertexCount`
// used) so that consecutive triangles share vertices: the importer's own fan-and-stamp order
// (vertex 0 first, candidates by cache age, then the dead-end stack, then input order),
// step for step, so that a mesh ordered here matches the importer's byte for byte. The
// corners of each triangle keep their order (and so its winding). Meshes of at most
// `kVertexCacheDepth` vertices stay as they are; so does a mesh without a shared vertex when
// `skipWithoutReuse` (the importer measures that only while it has a logger).
// False, with `indices` unchanged, when an index is out of range or a triangle would be left out.
bool orderTrianglesForVertexCache(std::vector<std::uint32_t>& indices, std::uint32_t vertexCount,
                                  bool skipWithoutReuse = false);

} // namespace ilx
