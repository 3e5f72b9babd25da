#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ilx {

// Attribute types of a vertex format and their sizes in bytes.
enum class VertexAttributeType : std::uint8_t {
    Float = 0,  // 4
    Float2 = 1, // 8
    Float3 = 2, // 12
    Float4 = 3, // 16
    Int4 = 4,   // 16, four 32-bit integers
    UByte4 = 5, // 4
};
std::uint32_t attributeSize(VertexAttributeType type);

// Attribute locations the meshes use.
enum AttributeLocation : std::uint32_t {
    locationPosition = 0,
    locationColor = 1,
    locationNormal = 2,
    locationTexCoord0 = 3,
    locationTexCoord1 = 4,
    locationTangent = 5,
    locationBitangent = 6,
    locationJoints = 7,
    locationWeights = 8,
};

struct VertexAttribute {
    VertexAttributeType type;
    std::uint32_t offset; // bytes from the start of the vertex
    bool operator==(const VertexAttribute&) const = default;
};

// The layout of one vertex: attributes by location, offsets in order of first addition.
class VertexFormat {
public:
    // An attribute already present changes nothing; a new one is placed at the current
    // stride, which grows by its size.
    VertexFormat& addAttribute(std::uint32_t location, VertexAttributeType type);
    bool contains(std::uint32_t location) const { return attributes_.count(location) != 0; }
    const std::map<std::uint32_t, VertexAttribute>& attributes() const { return attributes_; }
    std::uint32_t stride() const { return stride_; }
    // FNV-1a over the locations, types and offsets.
    std::uint64_t hash() const;
    // "HAS_COLOR", "HAS_NORMAL", "HAS_TEXCOORD0", "HAS_TANGENTS", "HAS_TEXCOORD1", "IS_SKINNED".
    std::vector<std::string> shaderDefines() const;

    bool operator==(const VertexFormat&) const = default;

private:
    std::map<std::uint32_t, VertexAttribute> attributes_;
    std::uint32_t stride_ = 0;
};

} // namespace ilx
