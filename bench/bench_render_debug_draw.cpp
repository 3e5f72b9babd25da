// Flushing a full debug-draw queue (32768 lines, 512 texts of 32 characters) into vertex
// batches, with a render interface that draws nothing.
#include "engine/src/gizmo/DebugDraw.h"

#include <glm/gtc/matrix_transform.hpp>

#include <benchmark/benchmark.h>

namespace {

using namespace ilx;

// Counts the vertices handed to both batch kinds instead of drawing them, so the flush does its
// full batching work while the total shows it emitted geometry.
struct CountingInterface : dd::RenderInterface {
    std::size_t vertices = 0;
    void drawLineList(const dd::DrawVertex*, int count, bool) override { vertices += static_cast<std::size_t>(count); }
    void drawGlyphList(const dd::DrawVertex*, int count, dd::GlyphTextureHandle) override {
        vertices += static_cast<std::size_t>(count);
    }
    void setCamera(const glm::mat4&, int, int) override {}
};

void BM_FlushFullQueue(benchmark::State& state) {
    CountingInterface sink;
    dd::initialise(&sink);
    const glm::mat4 viewProjection = glm::perspective(glm::radians(60.0f), 1.5f, 0.1f, 100.0f) *
                                     glm::lookAt(glm::vec3(0, 2, 8), glm::vec3(0), glm::vec3(0, 1, 0));
    std::int64_t nowMs = 0;
    for (auto _ : state) {
        // The queue is refilled to its capacities, dd::maxLines and dd::maxStrings, with the timer
        // paused, so only the flush is timed.
        state.PauseTiming();
        for (std::size_t i = 0; i < dd::maxLines; ++i) {
            const float t = static_cast<float>(i) * 0.001f;
            // The last argument alternates between false and true, so both kinds of line are in
            // every queue.
            dd::line({t, 0, 0}, {t, 1, 0}, dd::colors::Yellow, 0, (i & 1) != 0);
        }
        for (std::size_t i = 0; i < dd::maxStrings; ++i) {
            dd::projectedText("joint_name_0123456789_abcdefghij", {0, static_cast<float>(i) * 0.001f, 0},
                              dd::colors::White, viewProjection, 0, 0, 1280, 720);
        }
        state.ResumeTiming();
        // The time passed to flush rises by one millisecond per iteration, and every item was
        // queued with duration 0.
        dd::flush(++nowMs);
    }
    // The total covers every iteration, so it is divided by the iteration count to give vertices
    // per flush.
    state.counters["vertices/flush"] = static_cast<double>(sink.vertices) / static_cast<double>(state.iterations());
    dd::shutdown();
}
BENCHMARK(BM_FlushFullQueue)->Unit(benchmark::kMicrosecond);

} // namespace
