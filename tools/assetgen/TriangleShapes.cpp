/*
 * Builds triangle lists for the unit box, cylinder and sphere and for a flat test strip. Each list
 * is generated straight from loops, and every triangle carries its own three corners with nothing
 * shared or indexed. The corner order keeps each face counter-clockwise seen from outside, which
 * is what the STL writer's normals depend on.
 */
#include "tools/assetgen/TriangleShapes.h"

#include <cmath>
#include <numbers>

namespace oru::assetgen {

std::vector<Triangle> unitBoxTriangles() {
    std::vector<Triangle> triangles;
    // Each face: outward axis n, two in-plane axes u, v with u × v = n.
    const glm::dvec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int axis = 0; axis < 3; ++axis) {
        for (double sign : {1.0, -1.0}) {
            const glm::dvec3 n = axes[axis] * sign;
            // Flipping u with the sign keeps u × v = n on the negative face too: for n = −x, u =
            // −y and v = z, and (−y) × z = −x. The corners a, b, c, d then run counter-clockwise
            // around n.
            const glm::dvec3 u = axes[(axis + 1) % 3] * sign;
            const glm::dvec3 v = axes[(axis + 2) % 3];
            const glm::dvec3 a = n - u - v, b = n + u - v, c = n + u + v, d = n - u + v;
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
    }
    return triangles;
}

std::vector<Triangle> unitCylinderTriangles(int segments) {
    std::vector<Triangle> triangles;
    const auto rim = [segments](int i, double z) {
        const double angle = 2.0 * std::numbers::pi * i / segments;
        return glm::dvec3(std::cos(angle), std::sin(angle), z);
    };
    for (int i = 0; i < segments; ++i) {
        // rim(i + 1) at i = segments − 1 asks for angle 2π, the same point as rim(0) up to
        // rounding, which closes the ring.
        const glm::dvec3 a0 = rim(i, -1), a1 = rim(i + 1, -1), b0 = rim(i, 1), b1 = rim(i + 1, 1);
        triangles.push_back({a0, a1, b1});
        triangles.push_back({a0, b1, b0});
        // The top cap fans from (0, 0, 1) in b0, b1 order, counter-clockwise seen from +z. The
        // bottom cap swaps to a1, a0 so that it faces −z.
        triangles.push_back({glm::dvec3(0, 0, 1), b0, b1});
        triangles.push_back({glm::dvec3(0, 0, -1), a1, a0});
    }
    return triangles;
}

std::vector<Triangle> unitSphereTriangles(int segments, int stacks) {
    std::vector<Triangle> triangles;
    const auto point = [segments, stacks](int segment, int stack) {
        // The polar angle runs from 0 at the +Y pole to π at the −Y pole, since y = cos(polar).
        const double polar = std::numbers::pi * stack / stacks;
        const double azimuth = 2.0 * std::numbers::pi * segment / segments;
        return glm::dvec3(std::sin(polar) * std::cos(azimuth), std::cos(polar), std::sin(polar) * std::sin(azimuth));
    };
    for (int stack = 0; stack < stacks; ++stack) {
        for (int segment = 0; segment < segments; ++segment) {
            const glm::dvec3 a = point(segment, stack), b = point(segment + 1, stack);
            const glm::dvec3 c = point(segment + 1, stack + 1), d = point(segment, stack + 1);
            // On stack 0, a and b are both the north pole, and on the last stack c and d are both
            // the south pole, so those triangles would have no area.
            if (stack != 0) triangles.push_back({a, b, c});
            if (stack != stacks - 1) triangles.push_back({a, c, d});
        }
    }
    return triangles;
}

std::vector<Triangle> triangleStrip(int count) {
    std::vector<Triangle> triangles;
    triangles.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // Integer division pairs the triangles: i = 0 and 1 both give x = 0 and split the square
        // [0, 1] × [0, 1] along its diagonal. With count = 5, squares 0 and 1 are full and square
        // 2 holds only its first triangle.
        const double x = i / 2;
        const glm::dvec3 a(x, 0, 0), b(x + 1, 0, 0), c(x + 1, 1, 0), d(x, 1, 0);
        if (i % 2 == 0) triangles.push_back({a, b, c});
        else triangles.push_back({a, c, d});
    }
    return triangles;
}

} // namespace oru::assetgen
