// Declaring, compiling and executing (no-op passes, mock resources) a frame graph of the
// editor's full frame, and a plain lit frame, once per iteration.
#include "engine/src/renderer/FrameGraph.h"
#include "tests/engine/renderer/EditorFrameShape.h"
#include "tests/engine/renderer/MockFrameGraphResource.h"

#include <benchmark/benchmark.h>

namespace {

using namespace ilx;

// Every optional feature in the options is turned on, so the largest shape of the editor frame is
// built. A fresh FrameGraph is made in each iteration, which means declaring, compiling and
// executing are all timed.
void BM_EditorFullFrame(benchmark::State& state) {
    test::EditorFrameOptions options;
    options.globalIllumination = true;
    options.propagationIterations = 3;
    options.vpl = true;
    options.cascadeSplits = true;
    options.wireframe = true;
    options.ssr = true;
    options.vignette = true;
    // The allocator outlives the loop. Its created count goes to DoNotOptimize, so executing the
    // graph cannot be dropped as unused.
    test::MockAllocator allocator;
    test::EditorFrameShape shape;
    std::size_t versions = 0;
    for (auto _ : state) {
        FrameGraph graph;
        shape = test::declareEditorFrame(graph, options);
        // This is read before compile, as the number of resource nodes that the declaration
        // produced, and is reported as versions.
        versions = graph.resourceNodeCount();
        graph.compile();
        graph.execute(nullptr, &allocator);
        benchmark::DoNotOptimize(allocator.created);
    }
    // The shape and versions come from the last iteration, since each iteration declares the same
    // graph.
    state.counters["passes"] = shape.passCount;
    state.counters["resources"] = shape.resourceCount;
    state.counters["versions"] = static_cast<double>(versions);
}
BENCHMARK(BM_EditorFullFrame)->Unit(benchmark::kMicrosecond);

// The lit frame of today's renderer: eight passes in a line.
void BM_PlainLitFrame(benchmark::State& state) {
    using Builder = FrameGraph::Builder;
    using Res = test::MockResource;
    // The passes carry no data and execute nothing, so only the graph's own bookkeeping is
    // measured.
    struct Empty {};
    auto noop = [](const Empty&, FrameGraphPassResources&, void*) {};
    test::MockAllocator allocator;
    for (auto _ : state) {
        FrameGraph graph;
        // The handles live outside the setup lambdas, which capture them by reference. Each later
        // pass reads the handle an earlier one wrote, so the order of the addCallbackPass calls
        // matters.
        FrameGraphResource frameBlock, depth, normal, albedo, emissive, mra, lights, hdr, ldr;
        graph.addCallbackPass<Empty>("UploadFrameBlock", [&](Builder& b, Empty&) {
            frameBlock = b.write(b.create<Res>("FrameBlock", {"FrameBlock"}));
        }, noop);
        graph.addCallbackPass<Empty>("GBuffer Pass", [&](Builder& b, Empty&) {
            b.read(frameBlock, 0);
            depth = b.write(b.create<Res>("SceneDepth", {"SceneDepth"}));
            normal = b.write(b.create<Res>("Normal", {"Normal"}));
            albedo = b.write(b.create<Res>("Albedo SpecularWeight", {"Albedo SpecularWeight"}));
            emissive = b.write(b.create<Res>("Emissive", {"Emissive"}));
            mra = b.write(b.create<Res>("Metallic Roughness AO", {"Metallic Roughness AO"}));
        }, noop);
        graph.addCallbackPass<Empty>("UploadLights", [&](Builder& b, Empty&) {
            lights = b.write(b.create<Res>("LightsBuffer", {"LightsBuffer"}));
        }, noop);
        graph.addCallbackPass<Empty>("DeferredLighting Pass", [&](Builder& b, Empty&) {
            // This reads all seven earlier outputs, so it depends on the upload, GBuffer and light
            // passes.
            for (auto id : {frameBlock, depth, normal, albedo, emissive, mra, lights}) {
                b.read(id, 0);
            }
            hdr = b.write(b.create<Res>("SceneColorHDR", {"SceneColorHDR"}));
        }, noop);
        graph.addCallbackPass<Empty>("Tonemapping", [&](Builder& b, Empty&) {
            b.read(hdr, 0);
            ldr = b.write(b.create<Res>("SceneColor", {"SceneColor"}));
        }, noop);
        // write returns a new handle, which is stored back into ldr, so the next pass reads the
        // version this one wrote.
        graph.addCallbackPass<Empty>("Wireframe Pass", [&](Builder& b, Empty&) { ldr = b.write(ldr); }, noop);
        graph.addCallbackPass<Empty>("DebugDrawPass Pass", [&](Builder& b, Empty&) {
            b.read(depth, 0);
            ldr = b.write(ldr);
        }, noop);
        graph.addCallbackPass<Empty>("FinalComposition", [&](Builder& b, Empty&) {
            b.read(ldr, 0);
            // This pass writes nothing and ends the chain that every other pass feeds, so it is
            // marked with a side effect.
            b.setSideEffect();
        }, noop);
        graph.compile();
        graph.execute(nullptr, &allocator);
        benchmark::DoNotOptimize(allocator.created);
    }
}
BENCHMARK(BM_PlainLitFrame)->Unit(benchmark::kMicrosecond);

} // namespace
