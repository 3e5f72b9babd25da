/*
 * Serialises an FbxScene into FBX 7.4 ASCII text in a fixed order: header, global settings, an
 * Objects section, then a Connections section that links them. Each node can emit a geometry, a
 * skeleton node attribute and a model. Each material is emitted once and wired to nodes by
 * connections. Object ids come from fixed per-kind bases plus the index, so the two passes over
 * the nodes agree without any shared table. Geometry sizes are checked while writing, and a
 * mismatch throws std::invalid_argument.
 */
#include "tools/assetgen/FbxAsciiWriter.h"

#include <charconv>
#include <cstdint>
#include <stdexcept>

namespace oru::assetgen {
namespace {

// std::to_chars writes the shortest round-trip form regardless of the C locale, so decimals always
// use a dot.
void appendNumber(std::string& out, double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

void appendNumber(std::string& out, std::int64_t value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, result.ptr);
}

template <typename T, typename Append>
void appendArray(std::string& out, const char* indent, const char* key, const std::vector<T>& values,
                 std::size_t componentCount, Append appendValue) {
    out += indent;
    out += key;
    out += ": *";
    // The header count is the number of scalars, not of elements. For example, 8 positions with
    // componentCount 3 give "*24".
    appendNumber(out, static_cast<std::int64_t>(values.size() * componentCount));
    out += " {\n";
    out += indent;
    out += "\ta: ";
    // Values are all written on one "a:" line, with a comma before every value but the first.
    bool first = true;
    for (const T& value : values) {
        appendValue(out, value, first);
        first = false;
    }
    out += '\n';
    out += indent;
    out += "}\n";
}

void appendVec3(std::string& out, const glm::dvec3& v) {
    appendNumber(out, v.x);
    out += ',';
    appendNumber(out, v.y);
    out += ',';
    appendNumber(out, v.z);
}

void appendGeometry(std::string& out, std::int64_t id, const std::string& name, const FbxGeometry& geometry) {
    // This is checked before anything of the geometry is appended. A throw still abandons the
    // whole document, because the exception leaves writeFbxAscii.
    if (geometry.polygonMaterialSlots.size() != geometry.polygons.size())
        throw std::invalid_argument("geometry " + name + ": one material slot per polygon");
    out += "\tGeometry: ";
    appendNumber(out, id);
    out += ", \"Geometry::" + name + "\", \"Mesh\" {\n";
    appendArray(out, "\t\t", "Vertices", geometry.positions, 3, [](std::string& o, const glm::dvec3& p, bool first) {
        if (!first) o += ',';
        appendVec3(o, p);
    });
    // The last corner of each polygon is stored as -(index + 1).
    std::vector<std::int64_t> polygonIndices;
    // Worked example: a quad {8, 11, 10, 9} is written as 8, 11, 10, -10, which marks where each
    // polygon ends.
    for (const auto& polygon : geometry.polygons)
        for (std::size_t i = 0; i < polygon.size(); ++i)
            polygonIndices.push_back(i + 1 == polygon.size() ? -polygon[i] - 1 : polygon[i]);
    const auto appendInt = [](std::string& o, std::int64_t v, bool first) {
        if (!first) o += ',';
        appendNumber(o, v);
    };
    appendArray(out, "\t\t", "PolygonVertexIndex", polygonIndices, 1, appendInt);
    out += "\t\tGeometryVersion: 124\n";
    // The normal count is compared with the flattened corner list. For six quads per box, that is
    // 24 normals per box.
    if (polygonIndices.size() != geometry.polygonVertexNormals.size())
        throw std::invalid_argument("geometry " + name + ": one normal per polygon corner");
    out += "\t\tLayerElementNormal: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
           "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n";
    appendArray(out, "\t\t\t", "Normals", geometry.polygonVertexNormals, 3,
                [](std::string& o, const glm::dvec3& n, bool first) {
                    if (!first) o += ',';
                    appendVec3(o, n);
                });
    out += "\t\t}\n";
    // UVs are optional; the UV layer element and its Layer entry are written only when present.
    const bool hasUvs = !geometry.polygonVertexUvs.empty();
    if (hasUvs) {
        if (polygonIndices.size() != geometry.polygonVertexUvs.size())
            throw std::invalid_argument("geometry " + name + ": one UV per polygon corner");
        out += "\t\tLayerElementUV: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"map1\"\n"
               "\t\t\tMappingInformationType: \"ByPolygonVertex\"\n\t\t\tReferenceInformationType: \"Direct\"\n";
        appendArray(out, "\t\t\t", "UV", geometry.polygonVertexUvs, 2, [](std::string& o, const glm::dvec2& uv, bool first) {
            if (!first) o += ',';
            appendNumber(o, uv.x);
            o += ',';
            appendNumber(o, uv.y);
        });
        out += "\t\t}\n";
    }
    // Slots are widened to int64 only so appendInt can be reused. Each slot indexes the owning
    // node's connected materials in connection order, not scene.materials.
    std::vector<std::int64_t> slots(geometry.polygonMaterialSlots.begin(), geometry.polygonMaterialSlots.end());
    out += "\t\tLayerElementMaterial: 0 {\n\t\t\tVersion: 101\n\t\t\tName: \"\"\n"
           "\t\t\tMappingInformationType: \"ByPolygon\"\n\t\t\tReferenceInformationType: \"IndexToDirect\"\n";
    appendArray(out, "\t\t\t", "Materials", slots, 1, appendInt);
    out += "\t\t}\n";
    out += "\t\tLayer: 0 {\n\t\t\tVersion: 100\n"
           "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementNormal\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n"
           "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementMaterial\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
    if (hasUvs) out += "\t\t\tLayerElement:  {\n\t\t\t\tType: \"LayerElementUV\"\n\t\t\t\tTypedIndex: 0\n\t\t\t}\n";
    out += "\t\t}\n\t}\n";
}

void appendModel(std::string& out, std::int64_t id, const FbxNode& node) {
    out += "\tModel: ";
    appendNumber(out, id);
    out += ", \"Model::" + node.name + "\", \"";
    // Geometry takes precedence: a bone with a mesh is written as "Mesh" and gets no skeleton
    // attribute. This matches the checks in writeFbxAscii.
    out += node.geometry ? "Mesh" : (node.isBone ? "LimbNode" : "Null");
    out += "\" {\n\t\tVersion: 232\n\t\tProperties70:  {\n";
    out += "\t\t\tP: \"Lcl Translation\", \"Lcl Translation\", \"\", \"A\",";
    appendVec3(out, node.translation);
    // Only translation is carried, with rotation and scaling fixed at identity. Rest poses must
    // therefore be expressed purely as offsets.
    out += "\n\t\t\tP: \"Lcl Rotation\", \"Lcl Rotation\", \"\", \"A\",0,0,0\n";
    out += "\t\t\tP: \"Lcl Scaling\", \"Lcl Scaling\", \"\", \"A\",1,1,1\n";
    out += "\t\t}\n\t\tShading: T\n\t\tCulling: \"CullingOff\"\n\t}\n";
}

// Connections are written child first, then parent, as FBX "OO" object-to-object links.
void appendConnection(std::string& out, std::int64_t child, std::int64_t parent) {
    out += "\tC: \"OO\",";
    appendNumber(out, child);
    out += ',';
    appendNumber(out, parent);
    out += '\n';
}

} // namespace

std::string writeFbxAscii(const FbxScene& scene) {
    // Object ids by kind, so each object's id follows from its index.
    const auto modelId = [](std::size_t i) { return static_cast<std::int64_t>(100000 + i); };
    const auto geometryId = [](std::size_t i) { return static_cast<std::int64_t>(200000 + i); };
    const auto attributeId = [](std::size_t i) { return static_cast<std::int64_t>(300000 + i); };
    const auto materialId = [](std::size_t i) { return static_cast<std::int64_t>(400000 + i); };

    std::string out;
    out += "; FBX 7.4.0 project file\n; Written by the Vornix asset generator\n\n";
    out += "FBXHeaderExtension:  {\n\tFBXHeaderVersion: 1003\n\tFBXVersion: 7400\n"
           "\tCreator: \"vornix-assetgen\"\n}\n";
    // The axis settings make Y the up axis, Z the front axis and X the coordinate axis, all
    // positive.
    out += "GlobalSettings:  {\n\tVersion: 1000\n\tProperties70:  {\n"
           "\t\tP: \"UpAxis\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UpAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"FrontAxis\", \"int\", \"Integer\", \"\",2\n"
           "\t\tP: \"FrontAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"CoordAxis\", \"int\", \"Integer\", \"\",0\n"
           "\t\tP: \"CoordAxisSign\", \"int\", \"Integer\", \"\",1\n"
           "\t\tP: \"UnitScaleFactor\", \"double\", \"Number\", \"\",";
    appendNumber(out, scene.unitScaleFactor);
    out += "\n\t}\n}\n";

    out += "Objects:  {\n";
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        const FbxNode& node = scene.nodes[i];
        // The geometry is written before its model, so each model follows its own data in the
        // file.
        if (node.geometry) appendGeometry(out, geometryId(i), node.name, *node.geometry);
        if (node.isBone && !node.geometry) {
            out += "\tNodeAttribute: ";
            appendNumber(out, attributeId(i));
            out += ", \"NodeAttribute::" + node.name + "\", \"LimbNode\" {\n\t\tTypeFlags: \"Skeleton\"\n\t}\n";
        }
        appendModel(out, modelId(i), node);
    }
    for (std::size_t i = 0; i < scene.materials.size(); ++i) {
        out += "\tMaterial: ";
        appendNumber(out, materialId(i));
        out += ", \"Material::" + scene.materials[i].name + "\", \"\" {\n\t\tVersion: 102\n"
               "\t\tShadingModel: \"phong\"\n\t\tMultiLayer: 0\n\t\tProperties70:  {\n"
               "\t\t\tP: \"DiffuseColor\", \"Color\", \"\", \"A\",";
        appendVec3(out, scene.materials[i].diffuseColor);
        out += "\n\t\t\tP: \"DiffuseFactor\", \"Number\", \"\", \"A\",1\n\t\t}\n\t}\n";
    }
    out += "}\n";

    out += "Connections:  {\n";
    for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
        const FbxNode& node = scene.nodes[i];
        // A negative parent links to id 0, the scene root. Any other parent must be a valid index
        // into scene.nodes.
        appendConnection(out, modelId(i), node.parent < 0 ? 0 : modelId(static_cast<std::size_t>(node.parent)));
        if (node.geometry) appendConnection(out, geometryId(i), modelId(i));
        if (node.isBone && !node.geometry) appendConnection(out, attributeId(i), modelId(i));
        // The order of node.materials becomes the slot order that LayerElementMaterial indexes
        // into. Each entry must be a valid index into scene.materials.
        for (int material : node.materials) appendConnection(out, materialId(static_cast<std::size_t>(material)), modelId(i));
    }
    out += "}\n";
    return out;
}

} // namespace oru::assetgen
