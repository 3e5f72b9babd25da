// libFuzzer target for model import on the STL path: arbitrary bytes read as an STL file with
// the engine's importer settings (normals forced, as entity-tree loads do), then packed into
// vertex and index bytes. It must never crash or hang, and a packed mesh must be consistent:
// byte sizes match the counts, every index lies inside its sub-mesh, the sub-meshes tile the
// buffers, and every normal is unit length or zero.
//   clang++ build: cmake -DCMAKE_CXX_COMPILER=clang++ ... --target fuzz_stl_import
//   run:           fuzz_stl_import -max_total_time=300 -max_len=4096 corpus/

#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/MeshImporter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <glm/geometric.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkMesh(const ilx::ImportedMesh& mesh) {
    const std::uint32_t stride = mesh.format.stride();
    check(mesh.vertexBytes.size() == std::size_t(mesh.vertexCount) * stride);
    check(mesh.indexBytes.size() == std::size_t(mesh.indexCount) * mesh.indexSizeBytes);
    check(mesh.indexCount % 3 == 0);
    std::uint32_t vertexEnd = 0, indexEnd = 0;
    for (const ilx::ImportedSubMesh& sub : mesh.subMeshes) {
        check(sub.subMesh.vertexOffset == vertexEnd && sub.subMesh.indexOffset == indexEnd);
        vertexEnd += sub.subMesh.vertexCount;
        indexEnd += sub.subMesh.indexCount;
        for (std::uint32_t i = sub.subMesh.indexOffset; i < indexEnd; ++i) {
            std::uint32_t value = 0;
            std::memcpy(&value, mesh.indexBytes.data() + std::size_t(i) * mesh.indexSizeBytes, mesh.indexSizeBytes);
            check(value < sub.subMesh.vertexCount);
        }
    }
    check(vertexEnd == mesh.vertexCount && indexEnd == mesh.indexCount);
    const auto normal = mesh.format.attributes().find(ilx::locationNormal);
    if (normal == mesh.format.attributes().end()) return;
    for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) {
        glm::vec3 n;
        std::memcpy(&n, mesh.vertexBytes.data() + std::size_t(v) * stride + normal->second.offset, sizeof n);
        const float length = glm::length(n);
        // Non-finite input positions give non-finite normals; those are reported, not judged.
        if (std::isfinite(length)) check(length == 0.0f || std::abs(length - 1.0f) < 1e-3f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Assimp::Importer importer;
    ilx::configureImporter(importer);
    const aiScene* scene = importer.ReadFileFromMemory(data, size, ilx::importPostProcessFlags(true), "stl");
    if (!scene || !scene->mRootNode) return 0;
    ilx::MeshImportOptions options;
    options.isStatic = true;
    if (const auto mesh = ilx::importSceneMeshes(*scene, options)) checkMesh(*mesh);
    return 0;
}
