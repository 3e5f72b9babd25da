/*
 * Reads plain binary STL files directly into an ImportedMesh instead of passing them through the
 * general model importer. binaryStlHazard looks only at the header and count, to catch a facet
 * count whose 32-bit size check would wrap. parsePlainBinaryStl checks the whole byte string and
 * yields corners and face normals, or nothing for any file the importer would treat differently.
 * packPlainBinaryStl welds the corners, orders the triangles for the vertex cache and writes an
 * interleaved position and normal buffer plus an index buffer. importPlainBinaryStl reads the file
 * and adds the default material. Every rejection returns nothing, so the caller can fall back to
 * the importer.
 */
#include "engine/src/resources/BinaryStl.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/resources/NormalMatrix.h"
#include "engine/src/resources/VertexCacheOrder.h"
#include "engine/src/resources/VertexWeld.h"

#include <assimp/DefaultLogger.hpp>
#include <glm/common.hpp>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>

namespace ilx {
namespace {

// The file layout is an 80-byte header and a 4-byte facet count. Each facet is a normal and three
// corners (12 floats, 48 bytes) followed by a 2-byte attribute, 50 bytes in all.
constexpr std::size_t kHeaderBytes = 80;
constexpr std::size_t kTriangleBytes = 50;
// Above these the importer splits a mesh in two.
constexpr std::uint32_t kMaxTriangles = 1000000;
constexpr std::size_t kMaxVertices = 1000000;

// memcpy reads from a position in the byte string that has no alignment guarantee.
std::uint32_t readU32(const char* p) {
    std::uint32_t value;
    std::memcpy(&value, p, 4);
    return value; // files are little-endian, as is every machine we build for
}

glm::vec3 readVec3(const char* p) {
    float xyz[3];
    std::memcpy(xyz, p, 12);
    return {xyz[0], xyz[1], xyz[2]};
}

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The importer reads the file as text first and strips or converts a byte-order mark, which
// would shift a binary file; leave such files to it.
bool mayLookLikeByteOrderMark(std::string_view bytes) {
    // The caller has checked that at least 134 bytes exist. 0xef starts the UTF-8 mark, 0xfe and
    // 0xff start the UTF-16 marks, and 00 00 may start a big-endian UTF-32 mark. Any header
    // starting this way is refused, even when it is not a mark.
    const auto b0 = static_cast<unsigned char>(bytes[0]), b1 = static_cast<unsigned char>(bytes[1]);
    return b0 == 0xef || b0 == 0xfe || b0 == 0xff || (b0 == 0 && b1 == 0);
}

} // namespace

std::optional<std::string> binaryStlHazard(const std::filesystem::path& file) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // A file too small to hold the header and count cannot trigger the wrap. Size errors also give
    // nothing and leave the file to the later checks.
    if (error || size < kHeaderBytes + 4)
        return std::nullopt;
    std::FILE* stream = std::fopen(file.c_str(), "rb");
    if (!stream)
        return std::nullopt;
    char header[kHeaderBytes + 4];
    const bool read = std::fread(header, 1, sizeof header, stream) == sizeof header;
    std::fclose(stream);
    if (!read)
        return std::nullopt;
    const std::uint32_t count = readU32(header + kHeaderBytes);
    // Computed in 64 bits, so 50 times any 32-bit count cannot overflow here.
    const std::uint64_t needed = kHeaderBytes + 4 + std::uint64_t{count} * kTriangleBytes;
    const auto wrapped = static_cast<std::uint32_t>(needed);
    // A hazard exists only when the true size differs but its 32-bit truncation matches. With
    // count 2^31 + 1, needed is 84 + 50·2^31 + 50. Since 50·2^31 is 25·2^32, the value wraps to
    // 134, so a 134-byte file would pass.
    if (needed != size && wrapped == size)
        return "STL header claims " + std::to_string(count) + " facets, the file holds " + std::to_string(size) +
               " bytes";
    return std::nullopt;
}

std::optional<StlTriangles> parsePlainBinaryStl(std::string_view bytes) {
    // At least one facet must be present.
    if (bytes.size() < kHeaderBytes + 4 + kTriangleBytes)
        return std::nullopt;
    const std::uint32_t count = readU32(bytes.data() + kHeaderBytes);
    // The size must match exactly, so trailing bytes are refused as well. Because count is at most
    // a million, the size_t product cannot overflow.
    if (count == 0 || count > kMaxTriangles || bytes.size() != kHeaderBytes + 4 + std::size_t{count} * kTriangleBytes)
        return std::nullopt;
    if (mayLookLikeByteOrderMark(bytes))
        return std::nullopt;
    // A colour in the header (a few bytes past it, as the importer's search may run on).
    if (bytes.substr(0, kHeaderBytes + 6).find("COLOR=") != std::string_view::npos)
        return std::nullopt;

    StlTriangles triangles;
    triangles.corners.resize(3 * std::size_t{count});
    triangles.faceNormals.resize(count);
    const char* p = bytes.data() + kHeaderBytes + 4;
    for (std::uint32_t t = 0; t < count; ++t, p += kTriangleBytes) {
        const glm::vec3 normal = readVec3(p);
        const glm::vec3 a = readVec3(p + 12), b = readVec3(p + 24), c = readVec3(p + 36);
        std::uint16_t attribute;
        std::memcpy(&attribute, p + 48, 2);
        if ((attribute & 0x8000u) != 0)
            return std::nullopt; // a facet colour
        // Any one such facet refuses the whole file rather than being skipped, because the
        // importer would repair it and the output would then differ.
        if (!finite(normal) || normal == glm::vec3(0.0f) || !finite(a) || !finite(b) || !finite(c))
            return std::nullopt;
        // Only exactly equal corners are caught. Nearly equal ones pass.
        if (a == b || b == c || a == c)
            return std::nullopt;
        triangles.faceNormals[t] = normal;
        triangles.corners[3 * std::size_t{t}] = a;
        triangles.corners[3 * std::size_t{t} + 1] = b;
        triangles.corners[3 * std::size_t{t} + 2] = c;
    }
    return triangles;
}

std::optional<ImportedMesh> packPlainBinaryStl(std::string_view bytes) {
    std::optional<WeldedMesh> welded;
    {
        const std::optional<StlTriangles> triangles = parsePlainBinaryStl(bytes);
        if (!triangles)
            return std::nullopt;
        welded = weldTriangleCorners(triangles->corners, triangles->faceNormals);
    }
    // The vertex limit applies after welding, when shared corners have been joined.
    if (!welded || welded->positions.size() > kMaxVertices)
        return std::nullopt;
    const auto vertexCount = static_cast<std::uint32_t>(welded->positions.size());
    if (!orderTrianglesForVertexCache(welded->indices, vertexCount, !Assimp::DefaultLogger::isNullLogger()))
        return std::nullopt;

    // Packed as importSceneMeshes packs one mesh of positions and normals.
    ImportedMesh mesh;
    mesh.format.addAttribute(locationPosition, VertexAttributeType::Float3);
    mesh.format.addAttribute(locationNormal, VertexAttributeType::Float3);
    mesh.vertexCount = vertexCount;
    mesh.indexCount = static_cast<std::uint32_t>(welded->indices.size());
    // 16-bit indices need fewer than 65536 indices and at most 65536 vertices, so the largest
    // index is 65535. With 40,000 vertices and 120,000 indices, both tests are needed and 4 bytes
    // are used.
    mesh.indexSizeBytes = (mesh.indexCount < 65536u && vertexCount <= 65536u) ? 2u : 4u;
    const std::uint32_t stride = mesh.format.stride();
    // Positions are copied to the start of each vertex slot, and normals to the offset the format
    // gives.
    const std::uint32_t normalOffset = mesh.format.attributes().at(locationNormal).offset;
    mesh.vertexBytes.resize(std::size_t{vertexCount} * stride);
    ImportedSubMesh sub;
    std::uint8_t* slot = mesh.vertexBytes.data();
    for (std::uint32_t v = 0; v < vertexCount; ++v, slot += stride) {
        const glm::vec3& position = welded->positions[v];
        const glm::vec3 normal = normalizedOrZero(welded->normals[v]);
        std::memcpy(slot, &position, sizeof position);
        std::memcpy(slot + normalOffset, &normal, sizeof normal);
        // The sub-mesh bounds grow from their initial value over every welded position.
        sub.bounds.min = glm::min(sub.bounds.min, position);
        sub.bounds.max = glm::max(sub.bounds.max, position);
    }
    if (mesh.indexSizeBytes == 2) {
        mesh.indexBytes.resize(welded->indices.size() * 2);
        auto* out = reinterpret_cast<std::uint16_t*>(mesh.indexBytes.data());
        for (std::uint32_t index : welded->indices)
            *out++ = static_cast<std::uint16_t>(index);
    } else {
        mesh.indexBytes.resize(welded->indices.size() * 4);
        std::memcpy(mesh.indexBytes.data(), welded->indices.data(), mesh.indexBytes.size());
    }
    sub.subMesh.vertexCount = vertexCount;
    sub.subMesh.indexCount = mesh.indexCount;
    // The mesh bounds take the sub-mesh's two corners, and this one sub-mesh covers the whole
    // mesh.
    mesh.bounds.extend(sub.bounds.min);
    mesh.bounds.extend(sub.bounds.max);
    mesh.subMeshes.push_back(std::move(sub));
    return mesh;
}

std::optional<ImportedMesh> importPlainBinaryStl(const std::filesystem::path& file,
                                                 const TextureLoadFunction& loadTexture) {
    std::optional<ImportedMesh> mesh;
    try {
        // Any exception from reading or packing means the file is treated as unreadable.
        mesh = packPlainBinaryStl(readTextFile(file));
    } catch (const std::exception&) {
        return std::nullopt; // unreadable: the importer reports it
    }
    // front() exists because packPlainBinaryStl always pushes one sub-mesh. The empty alpha mode
    // makes the material opaque, and with no texture paths no texture is loaded.
    if (mesh && loadTexture)
        mesh->subMeshes.front().subMesh.material = buildImportedMaterial(
            file.generic_string() + "#0", "", ImportedMaterialTextures{}, file.parent_path(), loadTexture);
    return mesh;
}

} // namespace ilx
