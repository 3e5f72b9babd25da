/*
 * Builds a small skinned glTF 2.0 binary (GLB) entirely in memory. Vertex, index and inverse-bind
 * data are packed into one binary buffer, with a buffer view recorded for each block. The JSON
 * document then refers to those views through accessors by position. The JSON and binary chunks
 * are wrapped in the GLB container header. The options only rename nodes or corrupt one matrix
 * value, so the geometry stays the same across variants.
 */
#include "tools/assetgen/SkinnedGlb.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace oru::assetgen {
namespace {

void appendU32(std::string& out, std::uint32_t value) {
    // GLB header and chunk fields are little-endian 32-bit values, written byte by byte from the
    // low end.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

template <typename T>
std::size_t appendValues(std::vector<std::uint8_t>& buffer, const std::vector<T>& values) {
    while (buffer.size() % 4) buffer.push_back(0);
    const std::size_t offset = buffer.size();
    buffer.resize(offset + values.size() * sizeof(T));
    std::memcpy(buffer.data() + offset, values.data(), values.size() * sizeof(T));
    return offset;
}

} // namespace

std::string writeSkinnedGlb(const SkinnedGlbOptions& options) {
    using nlohmann::json;
    std::vector<float> positions, normals, weights, inverseBinds;
    std::vector<std::uint16_t> joints, indices;
    // Vertex index is row × 2 plus 1 for the right side. The child weight rises by row: row 0 is
    // (1, 0), row 1 is (0.5, 0.5) and row 2 is (0, 1).
    for (int row = 0; row < 3; ++row) {
        for (float x : {-0.5f, 0.5f}) {
            positions.insert(positions.end(), {x, static_cast<float>(row), 0.0f});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
            const float childWeight = row * 0.5f;
            joints.insert(joints.end(), {0, 1, 0, 0});
            weights.insert(weights.end(), {1.0f - childWeight, childWeight, 0.0f, 0.0f});
        }
    }
    for (std::uint16_t row = 0; row < 2; ++row) {
        // Row 0 gives triangles (0, 1, 3) and (0, 3, 2), counter-clockwise seen from +Z, which
        // matches the normals.
        const std::uint16_t a = row * 2, b = a + 1, c = a + 3, d = a + 2;
        indices.insert(indices.end(), {a, b, c, a, c, d});
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The matrices are column-major, as glTF stores them. The second is identity with translation
    // −1 in Y, the inverse of Child's 1 m offset, and index 29 is that −1.
    inverseBinds = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                    1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -1, 0, 1};
    if (options.nanInverseBind) inverseBinds[29] = nan;

    std::vector<std::uint8_t> buffer;
    json views = json::array();
    const auto addView = [&](std::size_t offset, std::size_t length, int target) {
        json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}};
        // A target of 0 means "none" and is omitted. Inverse bind matrices are not vertex data, so
        // their view has no target.
        if (target) view["target"] = target;
        views.push_back(view);
        return views.size() - 1;
    };
    // Views are added in accessor order, so accessor n uses view n. 34962 and 34963 are the GL
    // array and element-array buffer targets.
    const std::size_t positionView = addView(appendValues(buffer, positions), positions.size() * 4, 34962);
    const std::size_t normalView = addView(appendValues(buffer, normals), normals.size() * 4, 34962);
    const std::size_t jointView = addView(appendValues(buffer, joints), joints.size() * 2, 34962);
    const std::size_t weightView = addView(appendValues(buffer, weights), weights.size() * 4, 34962);
    const std::size_t indexView = addView(appendValues(buffer, indices), indices.size() * 2, 34963);
    const std::size_t bindView = addView(appendValues(buffer, inverseBinds), inverseBinds.size() * 4, 0);
    while (buffer.size() % 4) buffer.push_back(0);

    // With duplicateNames, the mesh node shares the name "Root" with joint node 1, and the
    // armature's name is empty.
    const std::string armatureName = options.duplicateNames ? "" : "Armature";
    const std::string meshNodeName = options.duplicateNames ? "Root" : "SkinnedMesh";
    // Node 0 holds both the joint chain (1 → 2) and the mesh node 3. The skin lists joints 1 and 2
    // and uses accessor 5 for the inverse bind matrices. 5126 is float, 5123 is unsigned short,
    // and mode 4 is triangles.
    json document = {
        {"asset", {{"version", "2.0"}, {"generator", "vornix-assetgen"}}},
        {"scene", 0},
        {"scenes", json::array({{{"nodes", {0}}}})},
        {"nodes", json::array({
            {{"name", armatureName}, {"children", {1, 3}}},
            {{"name", "Root"}, {"children", {2}}},
            {{"name", "Child"}, {"translation", {0.0, 1.0, 0.0}}},
            {{"name", meshNodeName}, {"mesh", 0}, {"skin", 0}},
        })},
        {"skins", json::array({{{"joints", {1, 2}}, {"inverseBindMatrices", 5}, {"skeleton", 1}}})},
        {"meshes", json::array({{{"name", "Strip"}, {"primitives", json::array({{
            {"attributes", {{"POSITION", 0}, {"NORMAL", 1}, {"JOINTS_0", 2}, {"WEIGHTS_0", 3}}},
            {"indices", 4}, {"mode", 4}}})}}})},
        {"accessors", json::array({
            {{"bufferView", positionView}, {"componentType", 5126}, {"count", 6}, {"type", "VEC3"},
             {"min", {-0.5, 0.0, 0.0}}, {"max", {0.5, 2.0, 0.0}}},
            {{"bufferView", normalView}, {"componentType", 5126}, {"count", 6}, {"type", "VEC3"}},
            {{"bufferView", jointView}, {"componentType", 5123}, {"count", 6}, {"type", "VEC4"}},
            {{"bufferView", weightView}, {"componentType", 5126}, {"count", 6}, {"type", "VEC4"}},
            {{"bufferView", indexView}, {"componentType", 5123}, {"count", indices.size()}, {"type", "SCALAR"}},
            {{"bufferView", bindView}, {"componentType", 5126}, {"count", 2}, {"type", "MAT4"}},
        })},
        {"bufferViews", views},
        {"buffers", json::array({{{"byteLength", buffer.size()}}})},
    };
    std::string jsonText = document.dump();
    while (jsonText.size() % 4) jsonText.push_back(' ');

    std::string out;
    appendU32(out, 0x46546C67);  // "glTF"
    appendU32(out, 2);
    // The total length is the 12-byte header plus two chunks, each with an 8-byte chunk header.
    // Both paddings have already been applied.
    appendU32(out, static_cast<std::uint32_t>(12 + 8 + jsonText.size() + 8 + buffer.size()));
    appendU32(out, static_cast<std::uint32_t>(jsonText.size()));
    appendU32(out, 0x4E4F534A);  // "JSON"
    out += jsonText;
    appendU32(out, static_cast<std::uint32_t>(buffer.size()));
    appendU32(out, 0x004E4942);  // "BIN\0"
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size());
    return out;
}

} // namespace oru::assetgen
