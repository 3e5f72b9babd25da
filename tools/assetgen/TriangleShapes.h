#pragma once

#include <glm/vec3.hpp>

#include <array>
#include <vector>

namespace oru::assetgen {

// Counter-clockwise seen from outside.
using Triangle = std::array<glm::dvec3, 3>;

// Half extent 1 around the origin.
std::vector<Triangle> unitBoxTriangles();
// Radius 1, from z = -1 to z = 1, `segments` around the axis.
std::vector<Triangle> unitCylinderTriangles(int segments);
// Radius 1; `segments` × `stacks` quads of two triangles each, except at the poles where one
// triangle of each quad collapses and is left out: segments × (2 × stacks − 2) triangles.
std::vector<Triangle> unitSphereTriangles(int segments, int stacks);
// A flat strip of exactly `count` distinct, non-degenerate triangles in the XY plane.
std::vector<Triangle> triangleStrip(int count);

} // namespace oru::assetgen
