// libFuzzer target for our binary STL reader, against the model importer it stands in for:
// arbitrary bytes that the reader accepts must pack byte for byte as the importer (with the
// shared settings) and importSceneMeshes pack them; bytes it declines are not judged.
//   clang++ build: cmake -DCMAKE_CXX_COMPILER=clang++ ... --target fuzz_binary_stl
//   run:           fuzz_binary_stl -max_total_time=300 -max_len=8192 corpus/

#include "engine/src/resources/BinaryStl.h"
#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/MeshImporter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::optional<ilx::ImportedMesh> ours =
        ilx::packPlainBinaryStl(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!ours) return 0;
    Assimp::Importer importer;
    ilx::configureImporter(importer);
    const aiScene* scene = importer.ReadFileFromMemory(data, size, ilx::importPostProcessFlags(false), "stl");
    check(scene && scene->mRootNode);
    ilx::MeshImportOptions options;
    options.isStatic = true;
    const std::optional<ilx::ImportedMesh> theirs = ilx::importSceneMeshes(*scene, options);
    check(theirs.has_value());
    check(ours->format == theirs->format);
    check(ours->vertexCount == theirs->vertexCount && ours->indexCount == theirs->indexCount);
    check(ours->indexSizeBytes == theirs->indexSizeBytes);
    check(ours->vertexBytes == theirs->vertexBytes);
    check(ours->indexBytes == theirs->indexBytes);
    check(ours->bounds.min == theirs->bounds.min && ours->bounds.max == theirs->bounds.max);
    check(ours->subMeshes.size() == theirs->subMeshes.size());
    return 0;
}
