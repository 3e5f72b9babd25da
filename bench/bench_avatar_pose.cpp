// Posing the performer's avatar from one avatar update, as the editor does every frame: the
// 59 bones' local rotations and positions in the avatar root's frame, then every world matrix
// of the avatar's tree read (bones and "SM_" meshes), which is what the renderer does next.
// Two updates alternate, so every bone changes every frame. The model is the generated
// "meshes/KVTRobot.fbx", loaded once on a GL context; runs under Xvfb.
#include "editor/MocapAvatar.h"
#include "engine/src/core/Log.h"
#include "engine/src/renderer/GlWindow.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <memory>
#include <vector>

namespace {

struct AvatarSetup {
    AvatarSetup() {
        ilx::logger().set_level(spdlog::level::warn);
        ilx::GlWindowOptions options;
        options.width = 64;
        options.height = 64;
        options.title = "bench";
        options.visible = false;
        window = std::make_unique<ilx::GlWindow>(options);
        context = std::make_unique<ilx::RenderContext>(reinterpret_cast<ilx::GlProcLoader>(glfwGetProcAddress));
        resources = std::make_unique<ilx::ResourceManager>(*context, VORNIX_BENCH_ASSET_DIR);
        loader = std::make_unique<ilx::ResourceAssetLoader>(*resources);
        scene = std::make_unique<ilx::Scene>();
        world2D = std::make_unique<ilx::PhysicsWorld2D>(*scene, 0.03f);
        built = avatar.build({*scene, *context, *resources, *loader, world2D.get()});
        // Every transform of the avatar's tree, as the renderer reaches them.
        scene->view<ilx::Transform>().each([&](ilx::EntityId, ilx::Transform& transform) { transforms.push_back(&transform); });
    }
    ~AvatarSetup() {
        scene->clear();
        world2D.reset();
        scene.reset();
    }
    std::unique_ptr<ilx::GlWindow> window;
    std::unique_ptr<ilx::RenderContext> context;
    std::unique_ptr<ilx::ResourceManager> resources;
    std::unique_ptr<ilx::ResourceAssetLoader> loader;
    std::unique_ptr<ilx::Scene> scene;
    std::unique_ptr<ilx::PhysicsWorld2D> world2D;
    oru::MocapAvatar avatar;
    bool built = false;
    std::vector<ilx::Transform*> transforms;
};

// A swaying performer: every joint turned a little, positions around a standing figure.
oru::AvatarFrameRecord swayingUpdate(float phase) {
    oru::AvatarFrameRecord frame;
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        const float t = 0.37f * float(tag + 1) + phase;
        const glm::quat q = glm::normalize(glm::quat(1.0f, 0.1f * std::sin(t), 0.1f * std::cos(t), 0.05f * std::sin(2.0f * t)));
        oru::AvatarJointRecord& joint = frame.joints[static_cast<std::size_t>(tag)];
        joint.localRotation = {q.x, q.y, q.z, q.w};
        joint.globalPositionCm = {5.0f * std::sin(t), 96.0f + 40.0f * std::cos(t), 5.0f * std::cos(t)};
        frame.present[static_cast<std::size_t>(tag)] = true;
    }
    return frame;
}

void BM_AvatarPoseToWorldMatrices(benchmark::State& state) {
    static AvatarSetup setup;
    if (!setup.built) {
        state.SkipWithError("the avatar model did not load");
        return;
    }
    const oru::AvatarFrameRecord updates[2] = {swayingUpdate(0.0f), swayingUpdate(0.5f)};
    std::size_t frame = 0;
    float sum = 0.0f;
    for (auto _ : state) {
        setup.avatar.pose(updates[frame++ & 1]);
        for (ilx::Transform* transform : setup.transforms) sum += transform->getWorldMatrix()[3][1];
        benchmark::DoNotOptimize(sum);
    }
    state.counters["transforms"] = static_cast<double>(setup.transforms.size());
}
BENCHMARK(BM_AvatarPoseToWorldMatrices)->Unit(benchmark::kMicrosecond);

} // namespace
