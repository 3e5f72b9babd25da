#include "engine/src/resources/VertexCacheOrder.h"

#include <algorithm>
#include <cstddef>

namespace ilx {
namespace {

// Cache misses of a FIFO cache over the index list, as the importer counts them.
std::size_t fifoCacheMisses(const std::vector<std::uint32_t>& indices) {
    std::vector<std::uint32_t> fifo(kVertexCacheDepth, 0xffffffffu);
    std::size_t next = 0, misses = 0;
    for (std::uint32_t index : indices) {
        if (std::find(fifo.begin(), fifo.end(), index) != fifo.end())
            continue;
        ++misses;
        fifo[next] = index;
        next = (next + 1) % fifo.size();
    }
    return misses;
}

} // namespace

bool orderTrianglesForVertexCache(std::vector<std::uint32_t>& indices, std::uint32_t vertexCount,
                                  bool skipWithoutReuse) {
    const std::size_t triangleCount = indices.size() / 3;
    for (std::uint32_t index : indices)
        if (index >= vertexCount)
            return false;
    if (triangleCount == 0 || vertexCount <= kVertexCacheDepth)
        return true;
    if (skipWithoutReuse && fifoCacheMisses(indices) == 3 * triangleCount)
        return true;

    // Vertex → triangles adjacency in triangle order; `live` counts each vertex's triangles not
    // emitted yet (one slot more: the input-order scan below reads one past the last vertex).
    std::vector<std::uint32_t> live(std::size_t{vertexCount} + 1, 0);
    for (std::uint32_t index : indices)
        ++live[index];
    std::vector<std::uint32_t> firstAdjacent(std::size_t{vertexCount} + 1, 0);
    for (std::uint32_t v = 0; v < vertexCount; ++v)
        firstAdjacent[v + 1] = firstAdjacent[v] + live[v];
    std::vector<std::uint32_t> adjacent(indices.size());
    {
        std::vector<std::uint32_t> cursor(firstAdjacent.begin(), firstAdjacent.end() - 1);
        for (std::size_t i = 0; i < indices.size(); ++i)
            adjacent[cursor[indices[i]]++] = static_cast<std::uint32_t>(i / 3);
    }
    const std::vector<std::uint32_t> adjacentCount(live.begin(), live.end() - 1);

    std::vector<std::uint32_t> cacheStamp(vertexCount, 0);
    std::vector<bool> emitted(triangleCount, false);
    std::vector<std::uint32_t> deadEnds;   // a stack
    std::vector<std::uint32_t> candidates; // the 1-ring of the current fanning vertex
    std::vector<std::uint32_t> ordered;
    ordered.reserve(indices.size());

    // Stamps and ages are unsigned as in the importer, so an age wraps the same way.
    std::uint32_t stamp = kVertexCacheDepth + 1;
    long fanning = 0;
    long inputCursor = 1;
    while (fanning >= 0) {
        const auto f = static_cast<std::uint32_t>(fanning);
        candidates.clear();
        for (std::uint32_t k = 0; k < adjacentCount[f]; ++k) {
            const std::uint32_t triangle = adjacent[firstAdjacent[f] + k];
            if (emitted[triangle])
                continue;
            for (std::size_t corner = 0; corner < 3; ++corner) {
                const std::uint32_t v = indices[3 * std::size_t{triangle} + corner];
                if (v != f) {
                    deadEnds.push_back(v);
                    candidates.push_back(v);
                    --live[v];
                }
                ordered.push_back(v);
                if (stamp - cacheStamp[v] > kVertexCacheDepth)
                    cacheStamp[v] = stamp++;
            }
            emitted[triangle] = true;
        }
        live[f] = 0;

        // Next: the candidate that stays in the cache longest while its fan is drawn.
        fanning = -1;
        long bestPriority = -1;
        for (std::uint32_t v : candidates) {
            if (live[v] == 0)
                continue;
            long priority = 0;
            const std::uint32_t age = stamp - cacheStamp[v];
            if (age + 2 * live[v] <= kVertexCacheDepth)
                priority = static_cast<long>(age);
            if (priority > bestPriority) {
                bestPriority = priority;
                fanning = v;
            }
        }
        if (fanning < 0) {
            while (!deadEnds.empty()) {
                const std::uint32_t v = deadEnds.back();
                deadEnds.pop_back();
                if (live[v] > 0) {
                    fanning = v;
                    break;
                }
            }
        }
        if (fanning < 0) {
            while (inputCursor < static_cast<long>(vertexCount)) {
                ++inputCursor;
                if (live[static_cast<std::size_t>(inputCursor)] > 0) {
                    fanning = inputCursor;
                    break;
                }
            }
        }
    }
    // Every triangle has a vertex the scans reach, so all were emitted; guard it all the same.
    if (ordered.size() != indices.size())
        return false;
    indices = std::move(ordered);
    return true;
}

} // namespace ilx
