#include "engine/src/resources/VertexWeld.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <utility>

#include <glm/geometric.hpp>

namespace ilx {
namespace {

// The importer joins normals whose squared distance, in single precision, is at most
// (1e-5)²; within a factor of two of that its rounding could go either way.
constexpr double kSurelyJoinedSq = 0.5e-10;
constexpr double kSurelyApartSq = 2e-10;
constexpr std::uint32_t kNoVertex = 0xffffffffu;

// The importer takes positions as identical up to a few units in the last place of their
// squared distance, i.e. closer than about 1e-22; below this they might be either.
constexpr double kSurelyDistinctPositionSq = 1e-40;
// Coordinates this small count as zero in the hash, so that positions the importer might take
// as identical meet in one chain.
constexpr float kTinyCoordinate = 1e-12f;

glm::vec3 hashKey(const glm::vec3& p) {
    glm::vec3 key;
    for (int i = 0; i < 3; ++i)
        key[i] = std::fabs(p[i]) < kTinyCoordinate ? 0.0f : p[i]; // -0 becomes 0 too
    return key;
}

std::uint64_t keyHash(const glm::vec3& key) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < 3; ++i) {
        h = (h ^ std::bit_cast<std::uint32_t>(key[i])) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    return h * 0x9e3779b97f4a7c15ull;
}

double squaredDistance(const glm::vec3& a, const glm::vec3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return x * x + y * y + z * z;
}

// Distinct positions closer than this: the importer may join them (its position tolerance
// is 1e-5, found through a plane-distance window of a few units in the last place), and which
// ones it joins depends on its sort order.
constexpr double kNearbyPositionSq = 4e-10; // (2e-5)²

// Two vertices at distinct but nearby positions whose normals the importer might take as
// equal. Sorted along one skew direction, positions within the distance above are neighbours.
bool hasNearbyLookalikes(const std::vector<glm::vec3>& positions, const std::vector<glm::vec3>& normals) {
    // The positions travel with their keys, so the scan reads memory in order.
    struct Entry {
        double along;
        glm::vec3 position;
        std::uint32_t vertex;
    };
    const glm::dvec3 direction = glm::normalize(glm::dvec3(0.8523, 0.34321, 0.5736));
    std::vector<Entry> order(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        order[i] = {glm::dot(glm::dvec3(positions[i]), direction), positions[i], static_cast<std::uint32_t>(i)};
    std::sort(order.begin(), order.end(), [](const Entry& a, const Entry& b) { return a.along < b.along; });
    const double window = std::sqrt(kNearbyPositionSq);
    for (std::size_t i = 0; i < order.size(); ++i)
        for (std::size_t j = i + 1; j < order.size() && order[j].along - order[i].along <= window; ++j) {
            if (order[i].position == order[j].position || squaredDistance(order[i].position, order[j].position) > kNearbyPositionSq)
                continue;
            if (squaredDistance(normals[order[i].vertex], normals[order[j].vertex]) <= kSurelyApartSq)
                return true;
        }
    return false;
}

} // namespace

std::optional<WeldedMesh> weldTriangleCorners(const std::vector<glm::vec3>& corners,
                                              const std::vector<glm::vec3>& faceNormals) {
    if (corners.size() != 3 * faceNormals.size() || corners.size() >= kNoVertex)
        return std::nullopt;
    WeldedMesh mesh;
    // As many vertices as corners at most; pages never written are never touched.
    mesh.positions.reserve(corners.size());
    mesh.normals.reserve(corners.size());
    mesh.indices.reserve(corners.size());
    // Open addressing over hash keys; each slot holds the latest vertex made with its key, and
    // `sameKey` links it to the earlier ones.
    std::size_t slotCount = 16;
    while (slotCount < corners.size() + corners.size() / 2) // filled to two thirds at most
        slotCount *= 2;
    std::vector<std::uint32_t> slots(slotCount, kNoVertex);
    std::vector<std::uint32_t> sameKey;
    sameKey.reserve(corners.size());

    for (std::size_t i = 0; i < corners.size(); ++i) {
        const glm::vec3& position = corners[i];
        const glm::vec3& normal = faceNormals[i / 3];
        const glm::vec3 key = hashKey(position);
        std::size_t slot = keyHash(key) & (slotCount - 1);
        while (slots[slot] != kNoVertex && hashKey(mesh.positions[slots[slot]]) != key)
            slot = (slot + 1) & (slotCount - 1);

        std::uint32_t match = kNoVertex;
        for (std::uint32_t v = slots[slot]; v != kNoVertex; v = sameKey[v]) {
            if (mesh.positions[v] != position) {
                if (squaredDistance(mesh.positions[v], position) < kSurelyDistinctPositionSq)
                    return std::nullopt;
                continue;
            }
            const double distanceSq = squaredDistance(mesh.normals[v], normal);
            if (distanceSq > kSurelyApartSq)
                continue;
            if (distanceSq > kSurelyJoinedSq || match != kNoVertex)
                return std::nullopt; // undecided, or several candidates: the importer's order decides
            match = v;
        }
        if (match == kNoVertex) {
            match = static_cast<std::uint32_t>(mesh.positions.size());
            mesh.positions.push_back(position);
            mesh.normals.push_back(normal);
            sameKey.push_back(slots[slot]);
            slots[slot] = match;
        }
        mesh.indices.push_back(match);
    }
    if (hasNearbyLookalikes(mesh.positions, mesh.normals))
        return std::nullopt;
    return mesh;
}

} // namespace ilx
