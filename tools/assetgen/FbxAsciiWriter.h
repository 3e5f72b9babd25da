#pragma once

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <string>
#include <vector>

namespace oru::assetgen {

// One polygon mesh as an ASCII FBX geometry: per-polygon-vertex normals and UVs, one material
// slot per polygon (an index into the owning node's material list).
struct FbxGeometry {
    std::vector<glm::dvec3> positions;
    std::vector<std::vector<int>> polygons;      // indices into positions, 3 or more each
    std::vector<glm::dvec3> polygonVertexNormals;  // one per polygon corner, in polygon order
    std::vector<glm::dvec2> polygonVertexUvs;      // empty, or one per polygon corner
    std::vector<int> polygonMaterialSlots;         // one per polygon
};

struct FbxMaterial {
    std::string name;
    glm::dvec3 diffuseColor{0.8};  // linear RGB
};

// A scene node. Bones are "LimbNode" models; a node with a geometry is a "Mesh" model.
struct FbxNode {
    std::string name;
    int parent = -1;                 // index into FbxScene::nodes, -1: under the scene root
    glm::dvec3 translation{0.0};     // local, in the file's unit
    bool isBone = false;
    std::optional<FbxGeometry> geometry;
    std::vector<int> materials;      // indices into FbxScene::materials, slot order
};

struct FbxScene {
    double unitScaleFactor = 1.0;    // centimetres per file unit (100: metres)
    std::vector<FbxNode> nodes;      // parents before children
    std::vector<FbxMaterial> materials;
};

// The scene as an FBX 7.4 ASCII document, Y up, numbers written locale-free.
std::string writeFbxAscii(const FbxScene& scene);

} // namespace oru::assetgen
