// The deferred pipeline on the renderer's fixed scene with the editor's features (Shadows,
// IBL, SSAO, Bloom, FXAA; ACES), under the software renderer (Xvfb, see the CMake entry):
// renderer creation plus setSkybox from a generated 1024 × 512 sky, the first frame, the median
// of 20 more and the time of each pass (glFinish around it). Each figure also comes as the
// process's CPU time (the software renderer's threads included): on a machine shared with other
// work the wall-clock figures swell with the load, CPU time much less.
#include "engine/src/renderer/GlWindow.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "tools/render_snapshot/FixedScene.h"

#include <benchmark/benchmark.h>
#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Gl {
    Gl() {
        ilx::setShaderDirectories({VORNIX_BENCH_SHADER_DIR});
        ilx::GlWindowOptions options;
        options.width = 16;
        options.height = 16;
        options.visible = false;
        window = std::make_unique<ilx::GlWindow>(options);
        context = std::make_unique<ilx::RenderContext>(reinterpret_cast<ilx::GlProcLoader>(glfwGetProcAddress));
    }
    std::unique_ptr<ilx::GlWindow> window;
    std::unique_ptr<ilx::RenderContext> context;
};

Gl& gl() {
    static Gl instance;
    return instance;
}

ilx::RenderSettings editorSettings() {
    ilx::RenderSettings settings;
    settings.renderFeatures = ilx::RenderSettings::Shadows | ilx::RenderSettings::IBL | ilx::RenderSettings::SSAO |
                              ilx::RenderSettings::Bloom | ilx::RenderSettings::FXAA;
    settings.tonemap = ilx::RenderSettings::Tonemap::ACES;
    return settings;
}

void BM_RendererCreationAndSkybox(benchmark::State& state) {
    ilx::RenderContext& context = *gl().context;
    for (auto _ : state) {
        const auto start = Clock::now();
        ilx::WorldRenderer renderer(context);
        ilx::Texture sky = ilx::makeSkyCubemap(context, 1024, ilx::FixedScene::sunDirection);
        renderer.setSkybox(sky);
        glFinish();
        state.counters["creation_ms"] = msSince(start);
        context.destroy(sky);
    }
}
BENCHMARK(BM_RendererCreationAndSkybox)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_EditorFrame(benchmark::State& state) {
    ilx::RenderContext& context = *gl().context;
    const ilx::Extent2D extent{static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
    ilx::Texture target = context.createTexture2D(extent, ilx::PixelFormat::RGBA8_UNorm);
    {
        ilx::WorldRenderer renderer(context);
        ilx::FixedSceneOptions options;
        options.pointLights = true;
        ilx::FixedScene scene(context, options);
        renderer.setSkybox(*scene.sky());
        renderer.setOutputTexture(&target);
        scene.setExtent(extent.width, extent.height);
        const ilx::RenderSettings settings = editorSettings();
        double frameCpuMs = 0.0;
        auto frame = [&] {
            const auto start = Clock::now();
            const double cpuStart = cpuMs();
            renderer.render(settings, extent, scene.bounds(), scene.camera(), scene.renderables(), scene.lights(), 1.0f / 60.0f);
            glFinish();
            frameCpuMs = cpuMs() - cpuStart;
            return msSince(start);
        };
        const double first = frame();
        for (auto _ : state) {
            std::vector<double> times;
            std::vector<double> cpuTimes;
            for (int i = 0; i < 20; ++i) {
                times.push_back(frame());
                cpuTimes.push_back(frameCpuMs);
            }
            const double medianMs = median(times);
            state.counters["first_frame_ms"] = first;
            state.counters["median_frame_ms"] = medianMs;
            state.counters["median_frame_cpu_ms"] = median(cpuTimes);
            state.SetIterationTime(medianMs / 1000.0);
        }
        // Five more frames, pass by pass (the median of each). The timer reports each pass right
        // after its glFinish, so the CPU time since the previous report is the pass's (with its
        // setup).
        std::map<std::string, std::vector<double>> passes;
        std::map<std::string, std::vector<double>> passesCpu;
        for (int i = 0; i < 5; ++i) {
            std::map<std::string, double> frameMs;
            std::map<std::string, double> frameCpu;
            double lastCpu = cpuMs();
            renderer.setPassTimer([&](const std::string& pass, double ms) {
                const double nowCpu = cpuMs();
                frameMs[pass] += ms;
                frameCpu[pass] += nowCpu - lastCpu;
                lastCpu = nowCpu;
            });
            frame();
            renderer.setPassTimer({});
            for (const auto& [pass, ms] : frameMs) {
                passes[pass].push_back(ms);
                passesCpu[pass].push_back(frameCpu[pass]);
            }
        }
        for (const auto& [pass, ms] : passes) {
            state.counters["pass " + pass + " ms"] = median(ms);
            state.counters["pass " + pass + " cpu_ms"] = median(passesCpu[pass]);
        }
    }
    context.destroy(target);
}
BENCHMARK(BM_EditorFrame)->Args({640, 360})->Args({960, 540})->Args({1280, 720})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

} // namespace
