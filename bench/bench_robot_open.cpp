// Opening the generated benchmark project (40 links, 30 binary STLs of 50,000 triangles in
// subfolders, ".STL", package:// URIs) to the built robot, as the editor does it: project and
// configuration files, the description, mesh import on two threads, GPU buffers and entities.
// Each iteration starts from an empty mesh cache. Runs under Xvfb.
#include "app/RobotProject.h"
#include "editor/RobotSceneLoader.h"
#include "engine/src/core/Log.h"
#include "engine/src/renderer/GlWindow.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/MeshFile.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Scene.h"
#include "retarget/Robot.h"
#include "robot/MeshFileResolver.h"
#include "robot/UrdfReader.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

namespace fs = std::filesystem;

const fs::path kPackage = VORNIX_BENCH_FIXTURE_DIR "/bench_robot";

struct GlSetup {
    GlSetup() {
        ilx::logger().set_level(spdlog::level::warn); // the load's info lines would drown the figures
        ilx::GlWindowOptions options;
        options.width = 64;
        options.height = 64;
        options.title = "bench";
        options.visible = false;
        window = std::make_unique<ilx::GlWindow>(options);
        context = std::make_unique<ilx::RenderContext>(reinterpret_cast<ilx::GlProcLoader>(glfwGetProcAddress));
        projectRoot = fs::temp_directory_path() / ("vornix-bench-open-" + std::to_string(::getpid()));
        fs::remove_all(projectRoot);
        fs::create_directories(projectRoot);
        oru::Robot robot;
        oru::RobotProject project(robot);
        created = project.createProject("bench_robot", kPackage / "urdf/bench_robot.urdf", projectRoot);
        error = project.lastError();
    }
    ~GlSetup() {
        std::error_code ignored;
        fs::remove_all(projectRoot, ignored);
    }
    std::unique_ptr<ilx::GlWindow> window;
    std::unique_ptr<ilx::RenderContext> context;
    fs::path projectRoot;
    bool created = false;
    std::string error;
};

GlSetup& setup() {
    static GlSetup instance;
    return instance;
}

void BM_OpenProjectToBuiltRobot(benchmark::State& state) {
    GlSetup& gl = setup();
    if (!gl.created) {
        state.SkipWithError(gl.error.c_str());
        return;
    }
    std::size_t renderers = 0;
    for (auto _ : state) {
        ilx::ResourceManager resources(*gl.context, VORNIX_BENCH_ASSET_DIR);
        ilx::Scene scene;
        oru::Robot robot;
        oru::RobotSceneRecord shown;
        oru::RobotProjectView view;
        view.loadRobot = [&](const oru::UrdfModel& model, const fs::path&, const fs::path& folder,
                             oru::RetargetConfig& config) {
            shown = oru::loadRobotScene(model, scene, resources, folder, config);
            return shown.loaded;
        };
        view.setProjectFolder = [&](const fs::path& folder) { resources.setProjectFolder(folder); };
        oru::RobotProject project(robot, view);
        if (!project.openProject(gl.projectRoot / "bench_robot/project.json")) {
            state.SkipWithError(project.lastError().c_str());
            return;
        }
        glFinish();
        renderers = shown.geometryEntities.size() - shown.missingMeshes.size();
        state.PauseTiming(); // the cache's release is not part of the open
        scene.clear();
        resources.clear();
        state.ResumeTiming();
    }
    state.counters["geometries"] = static_cast<double>(renderers);
}
BENCHMARK(BM_OpenProjectToBuiltRobot)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The import of the 30 distinct files with their GPU buffers, on one thread and on two.
void BM_PreloadThirtyMeshes(benchmark::State& state) {
    GlSetup& gl = setup();
    oru::UrdfModel model;
    std::string error;
    if (!oru::readUrdfFile(kPackage / "urdf/bench_robot.urdf", model, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::string> files;
    for (const oru::UrdfBody& body : model.bodies)
        for (const oru::UrdfGeom& geom : body.geoms)
            if (auto found = oru::resolveMeshFile(geom.meshUri, kPackage))
                files.push_back(found->string());
    for (auto _ : state) {
        ilx::ResourceManager resources(*gl.context, VORNIX_BENCH_ASSET_DIR);
        benchmark::DoNotOptimize(resources.preloadMeshes(files, true, false, static_cast<unsigned>(state.range(0))));
        glFinish();
        state.PauseTiming();
        resources.clear();
        state.ResumeTiming();
    }
    state.counters["files"] = static_cast<double>(files.size());
}
BENCHMARK(BM_PreloadThirtyMeshes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// The part of the open that only the GUI thread can do: the GPU buffers of the 30 imported
// meshes (vertex and index bytes as the import leaves them).
void BM_UploadThirtyMeshes(benchmark::State& state) {
    GlSetup& gl = setup();
    oru::UrdfModel model;
    std::string error;
    if (!oru::readUrdfFile(kPackage / "urdf/bench_robot.urdf", model, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<ilx::ImportedMesh> imported;
    for (const oru::UrdfBody& body : model.bodies)
        for (const oru::UrdfGeom& geom : body.geoms)
            if (auto found = oru::resolveMeshFile(geom.meshUri, kPackage))
                if (auto contents = ilx::readMeshFile(*found, true, false, {}))
                    imported.push_back(std::move(contents->mesh));
    std::vector<ilx::ImportedMesh> batch;
    std::vector<std::shared_ptr<ilx::Mesh>> meshes;
    for (auto _ : state) {
        state.PauseTiming();
        meshes.clear();
        batch = imported;
        state.ResumeTiming();
        for (ilx::ImportedMesh& mesh : batch)
            meshes.push_back(std::make_shared<ilx::Mesh>(*gl.context, "bench", std::move(mesh), nullptr));
        glFinish();
    }
    meshes.clear();
    state.counters["meshes"] = static_cast<double>(imported.size());
}
BENCHMARK(BM_UploadThirtyMeshes)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
