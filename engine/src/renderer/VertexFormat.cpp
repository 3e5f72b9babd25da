/*
 * Gives each attribute type its size, builds interleaved vertex layouts one attribute at a time,
 * hashes a layout, and turns the attributes present into shader defines.
 */
#include "engine/src/renderer/VertexFormat.h"

#include "engine/src/renderer/Fnv1a.h"

namespace ilx {

std::uint32_t attributeSize(VertexAttributeType type) {
    switch (type) {
    case VertexAttributeType::Float: return 4;
    case VertexAttributeType::Float2: return 8;
    case VertexAttributeType::Float3: return 12;
    case VertexAttributeType::Float4: return 16;
    case VertexAttributeType::Int4: return 16;
    case VertexAttributeType::UByte4: return 4;
    }
    // Reached only for a value outside the enum, which gets size 0.
    return 0;
}

VertexFormat& VertexFormat::addAttribute(std::uint32_t location, VertexAttributeType type) {
    if (!contains(location)) {
        // The offset is the stride before this attribute is added. A Float3 position followed by a
        // Float3 normal gets offsets 0 and 12 and a stride of 24.
        attributes_.emplace(location, VertexAttribute{type, stride_});
        stride_ += attributeSize(type);
    }
    return *this;
}

std::uint64_t VertexFormat::hash() const {
    Fnv1a h;
    for (const auto& [location, attribute] : attributes_) {
        // The map is walked in ascending location order. Offsets still depend on the order the
        // attributes were added, so the same attributes added in a different order hash
        // differently.
        h.add(location).add(static_cast<std::uint8_t>(attribute.type)).add(attribute.offset);
    }
    return h.add(stride_).value();
}

std::vector<std::string> VertexFormat::shaderDefines() const {
    std::vector<std::string> defines;
    if (contains(locationColor)) defines.emplace_back("HAS_COLOR");
    if (contains(locationNormal)) defines.emplace_back("HAS_NORMAL");
    if (contains(locationTexCoord0)) defines.emplace_back("HAS_TEXCOORD0");
    // "HAS_TANGENTS" needs the first texture coordinate as well as both tangent and bitangent;
    // "IS_SKINNED" likewise needs both joints and weights.
    if (contains(locationTexCoord0) && contains(locationTangent) && contains(locationBitangent)) {
        defines.emplace_back("HAS_TANGENTS");
    }
    if (contains(locationTexCoord1)) defines.emplace_back("HAS_TEXCOORD1");
    if (contains(locationJoints) && contains(locationWeights)) defines.emplace_back("IS_SKINNED");
    return defines;
}

} // namespace ilx
