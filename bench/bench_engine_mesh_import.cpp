// The CPU part of loading a 100,000-triangle STL: the importer's read with the shared settings,
// our packing of its result into vertex and index bytes, and our own reader that replaces both
// for plain binary STL.
#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/MeshFile.h"
#include "engine/src/resources/MeshImporter.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>

namespace {

const char* const kSphere = VORNIX_BENCH_FIXTURE_DIR "/sphere_100k.stl";

void BM_ImporterRead100kTriangleStl(benchmark::State& state) {
    for (auto _ : state) {
        Assimp::Importer importer;
        ilx::configureImporter(importer);
        const aiScene* scene = importer.ReadFile(kSphere, ilx::importPostProcessFlags(false));
        if (!scene) {
            state.SkipWithError("the fixture does not import");
            return;
        }
        benchmark::DoNotOptimize(scene->mNumMeshes);
    }
}
BENCHMARK(BM_ImporterRead100kTriangleStl)->Unit(benchmark::kMillisecond);

void BM_PackImported100kTriangleStl(benchmark::State& state) {
    Assimp::Importer importer;
    ilx::configureImporter(importer);
    const aiScene* scene = importer.ReadFile(kSphere, ilx::importPostProcessFlags(false));
    if (!scene) {
        state.SkipWithError("the fixture does not import");
        return;
    }
    ilx::MeshImportOptions options;
    options.isStatic = true;
    for (auto _ : state) {
        auto mesh = ilx::importSceneMeshes(*scene, options);
        benchmark::DoNotOptimize(mesh->vertexBytes.data());
    }
    state.counters["vertices"] = scene->mMeshes[0]->mNumVertices;
}
BENCHMARK(BM_PackImported100kTriangleStl)->Unit(benchmark::kMillisecond);

// The whole file read as the resource manager does it: a plain binary STL takes our own reader,
// which gives the same bytes as the two steps above.
void BM_ReadMeshFile100kTriangleStl(benchmark::State& state) {
    for (auto _ : state) {
        auto contents = ilx::readMeshFile(kSphere, true, false, {});
        if (!contents) {
            state.SkipWithError("the fixture does not import");
            return;
        }
        benchmark::DoNotOptimize(contents->mesh.vertexBytes.data());
    }
}
BENCHMARK(BM_ReadMeshFile100kTriangleStl)->Unit(benchmark::kMillisecond);

} // namespace
