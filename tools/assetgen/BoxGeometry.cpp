/*
 * Builds box meshes as flat-shaded quads in one shared FbxGeometry. The two public builders only
 * compute eight corners and a right-handed set of box axes. addCorners turns those into six quads
 * with per-corner normals and a material slot per face. Each call appends to the same geometry, so
 * indices are offset by the vertices already present.
 */
#include "tools/assetgen/BoxGeometry.h"

#include <glm/geometric.hpp>

#include <cmath>

namespace oru::assetgen {

void BoxGeometryBuilder::addBoxAlong(const glm::dvec3& from, const glm::dvec3& to, double halfThickness, int materialSlot) {
    const glm::dvec3 along = glm::normalize(to - from);
    // Crossing with a helper nearly parallel to `along` would give a near-zero vector. So Y is
    // used unless the bone points mostly up or down, in which case X is used.
    const glm::dvec3 helper = std::abs(along.y) < 0.9 ? glm::dvec3(0, 1, 0) : glm::dvec3(1, 0, 0);
    const glm::dvec3 side = glm::normalize(glm::cross(helper, along));
    const glm::dvec3 up = glm::cross(along, side);
    // Box axes (x, y, z) = (side, up, along): right-handed, so the face windings below hold.
    const glm::dvec3 axes[3] = {side, up, along};
    glm::dvec3 corners[8];
    // The index bits follow the corner order addCorners expects. Corners 0 to 3 sit at `from` and
    // 4 to 7 at `to`, so `along` runs from face 0 to face 1.
    for (int i = 0; i < 8; ++i) {
        const double sx = (i == 1 || i == 2 || i == 5 || i == 6) ? 1.0 : -1.0;
        const double sy = (i == 2 || i == 3 || i == 6 || i == 7) ? 1.0 : -1.0;
        corners[i] = (i < 4 ? from : to) + side * (sx * halfThickness) + up * (sy * halfThickness);
    }
    addCorners(corners, axes, materialSlot);
}

void BoxGeometryBuilder::addBox(const glm::dvec3& minimum, const glm::dvec3& maximum, int materialSlot) {
    const glm::dvec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    glm::dvec3 corners[8];
    for (int i = 0; i < 8; ++i) {
        const bool px = i == 1 || i == 2 || i == 5 || i == 6;
        const bool py = i == 2 || i == 3 || i == 6 || i == 7;
        corners[i] = {px ? maximum.x : minimum.x, py ? maximum.y : minimum.y, i >= 4 ? maximum.z : minimum.z};
    }
    addCorners(corners, axes, materialSlot);
}

void BoxGeometryBuilder::addCorners(const glm::dvec3 corners[8], const glm::dvec3 axes[3], int materialSlot) {
    // The eight new vertices start at `base`, the current vertex count. On a second box, base is
    // 8, so its first face becomes {8, 11, 10, 9}.
    const int base = static_cast<int>(geometry_.positions.size());
    for (int i = 0; i < 8; ++i) geometry_.positions.push_back(corners[i]);
    // Counter-clockwise seen from outside.
    struct Face { int corners[4]; glm::dvec3 normal; };
    const Face faces[6] = {
        {{0, 3, 2, 1}, -axes[2]}, {{4, 5, 6, 7}, axes[2]}, {{0, 1, 5, 4}, -axes[1]},
        {{3, 7, 6, 2}, axes[1]},  {{0, 4, 7, 3}, -axes[0]}, {{1, 2, 6, 5}, axes[0]},
    };
    // Corners are shared between faces, but each face writes its own four normals and one slot.
    // This keeps edges hard and keeps normals one per polygon corner, as the writer checks.
    for (const Face& face : faces) {
        geometry_.polygons.push_back({base + face.corners[0], base + face.corners[1], base + face.corners[2], base + face.corners[3]});
        for (int c = 0; c < 4; ++c) geometry_.polygonVertexNormals.push_back(face.normal);
        geometry_.polygonMaterialSlots.push_back(materialSlot);
    }
}

} // namespace oru::assetgen
