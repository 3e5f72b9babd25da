// One editor-like frame under the software renderer: a 1280 × 720 window with the mocap
// avatar (loaded as an entity tree), the metrics overlay and the render-settings window.
// Runs under Xvfb (see the CMake entry).
#include "engine/src/app/App.h"
#include "engine/src/resources/ModelLoader.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ShaderCodeBuilder.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

void BM_AppFrame1280x720AvatarAndUi(benchmark::State& state) {
    ilx::setShaderDirectories({VORNIX_BENCH_SHADER_DIR});
    ilx::AppConfig config;
    std::strncpy(config.title.data(), "frame bench", config.title.size() - 1);
    config.width = 1280;
    config.height = 720;
    config.hidden = true;
    config.frameInterval = 0.0f;
    ilx::App app(config, VORNIX_BENCH_ASSET_DIR);
    app.init();
    app.showRenderSettings = true;
    ilx::ModelLoader models(app.getScene(), app.getRenderContext(), app.getResourceManager(), app.getAssetLoader());
    models.loadModel("meshes/KVTRobot.fbx", "MocapAvatar");
    ilx::App::tickAll();
    for (auto _ : state) ilx::App::tickAll();
    app.shutdown();
}
BENCHMARK(BM_AppFrame1280x720AvatarAndUi)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
