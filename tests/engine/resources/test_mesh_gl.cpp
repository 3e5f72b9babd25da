/*
 * Exercises mesh and model loading against a live OpenGL context. It covers
 * ResourceManager::loadMesh caching, path lookup, failure logging, index width and skeletons, then
 * ModelLoader turning a model file into scene entities. The fixture builds its objects in
 * dependency order: the context, then a manager over it with the asset folder and a per-test
 * temporary folder as roots, then the asset loader over the manager, then an empty scene. TearDown
 * releases them in reverse. Tests that need broken or changing files write them into the temporary
 * folder, which relative paths such as "late.stl" are also found in.
 */
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/ModelLoader.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Entity.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Transform.h"
#include "retarget/SkeletonTables.h"
#include "tests/engine/renderer/GlTestHarness.h"
#include "tests/engine/renderer/LogCapture.h"
#include "tests/engine/resources/MeshTestFiles.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace ilx {
namespace {

namespace fs = std::filesystem;

class MeshLoadTest : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        dir = fs::temp_directory_path() / ("ilx_mesh_gl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Runs after GlTest::SetUp, since the GL functions are looked up through GLFW.
        context = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
        manager = std::make_unique<ResourceManager>(*context, test::assetDir(), dir);
        loader = std::make_unique<ResourceAssetLoader>(*manager);
        scene = std::make_unique<Scene>();
    }
    void TearDown() override {
        // Meshes die before the context they were made with.
        scene.reset();
        // The loader is built over the manager and the manager over the context, so each is
        // released before the object it was built on.
        loader.reset();
        manager.reset();
        context.reset();
        fs::remove_all(dir);
        GlTest::TearDown();
    }

    fs::path dir;
    std::unique_ptr<RenderContext> context;
    std::unique_ptr<ResourceManager> manager;
    std::unique_ptr<ResourceAssetLoader> loader;
    std::unique_ptr<Scene> scene;
};

// Lookups go by the resolved file. A path through ".." and the absolute path under the asset
// folder both return the same shared object, and sourcePath keeps the relative form that was asked
// for first.
TEST_F(MeshLoadTest, SamePathGivesTheSameObjectAndTheAssetRootIsSearched) {
    const auto plane = manager->loadMesh("meshes/plane.fbx", false, false);
    ASSERT_TRUE(plane);
    EXPECT_EQ(plane->sourcePath(), "meshes/plane.fbx");
    EXPECT_EQ(manager->loadMesh("meshes/plane.fbx", false, false), plane);
    EXPECT_EQ(manager->loadMesh("meshes/../meshes/plane.fbx", false, false), plane);
    EXPECT_EQ(manager->loadMesh((test::assetDir() / "meshes/plane.fbx").string(), false, false), plane);
    // The vertex buffer holds exactly stride times vertex count bytes, and the plane's 6 indices
    // use 2 bytes each.
    EXPECT_EQ(plane->vertexBuffer().sizeBytes(), std::uint64_t(plane->stride()) * plane->vertexCount());
    EXPECT_EQ(plane->indexBuffer()->indexSizeBytes(), 2u);
    EXPECT_EQ(plane->indexBuffer()->indexCount(), 6u);
}

TEST_F(MeshLoadTest, MissingFileLogsOneLineAndFailedLoadsAreNotCached) {
    test::LogCapture log;
    // A missing file produces exactly one log line, and that line is the only error logged.
    EXPECT_FALSE(manager->loadMesh("meshes/nowhere.fbx", true, false));
    EXPECT_EQ(log.count("Mesh file meshes/nowhere.fbx not exists"), 1u);
    EXPECT_EQ(log.count("[error]"), 1u);

    // An empty STL fails to load. Rewriting the same file with one triangle then succeeds, which
    // shows that the failure was not cached.
    test::writeStl(dir / "late.stl", {});
    log.clear();
    EXPECT_FALSE(manager->loadMesh("late.stl", true, false));
    EXPECT_TRUE(log.contains("Failed to load mesh late.stl"));
    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    test::writeStl(dir / "late.stl", {{a, b, c}});
    const auto mesh = manager->loadMesh("late.stl", true, false);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->subMeshRange(0).indexCount, 3u);
}

TEST_F(MeshLoadTest, IndexBufferTakesTheChosenIndexSize) {
    // 65535 indices still fit 2-byte storage. One more triangle gives 65538 indices and forces 4
    // bytes.
    const auto small = manager->loadMesh((test::fixtureDir() / "strip_21845.stl").string(), true, false);
    const auto large = manager->loadMesh((test::fixtureDir() / "strip_21846.stl").string(), true, false);
    ASSERT_TRUE(small && large);
    EXPECT_EQ(small->indexBuffer()->indexSizeBytes(), 2u);
    EXPECT_EQ(small->indexBuffer()->indexType(), GLenum(GL_UNSIGNED_SHORT));
    EXPECT_EQ(large->indexBuffer()->indexSizeBytes(), 4u);
    EXPECT_EQ(large->indexBuffer()->indexCount(), 65538u);
}

TEST_F(MeshLoadTest, SkinnedMeshCarriesItsSkeletonAndStaticOneDoesNot) {
    // With the flag false, the load keeps the skin: a skeleton plus a joints attribute.
    const auto skinned = manager->loadMesh((test::fixtureDir() / "skinned.glb").string(), false, false);
    ASSERT_TRUE(skinned);
    ASSERT_TRUE(skinned->skeleton());
    EXPECT_TRUE(skinned->vertexFormat().contains(locationJoints));
    // The copy is loaded under a new path so the cached skinned object is not returned; with the
    // flag true, the result then has no skeleton.
    fs::copy_file(test::fixtureDir() / "skinned.glb", dir / "copy.glb");
    const auto rigid = manager->loadMesh("copy.glb", true, false);
    ASSERT_TRUE(rigid);
    EXPECT_FALSE(rigid->skeleton());
}

TEST_F(MeshLoadTest, AvatarBecomesBoneEntitiesAndMeshEntitiesInMetres) {
    ModelLoader models(*scene, *context, *manager, *loader);
    int calls = 0, withRenderer = 0;
    // Counts how many entities the callback sees and how many of them already carry a
    // MeshRenderer.
    models.addCallback([&](Entity entity) {
        ++calls;
        withRenderer += entity.hasComponent<MeshRenderer>();
    });
    {
        test::LogCapture log;
        // Registering an empty callback is reported in the log.
        models.addCallback({});
        EXPECT_TRUE(log.contains("empty callback"));
    }
    const Entity root = models.loadModel("meshes/KVTRobot.fbx", "MocapAvatar");
    ASSERT_TRUE(root.isValid());
    EXPECT_EQ(root.getName(), "MocapAvatar");
    // Every name in oru::kAvatarBoneNames becomes an entity with no renderer; the geometry sits on
    // separate SM_ entities.
    for (std::string_view bone : oru::kAvatarBoneNames) {
        const Entity entity = scene->findEntity(bone);
        ASSERT_TRUE(entity.isValid()) << bone;
        EXPECT_FALSE(entity.hasComponent<MeshRenderer>()) << bone;
    }
    // A sample of mesh entities with their sub-mesh counts; each must have one material per
    // sub-mesh.
    const std::map<std::string, std::size_t> subMeshCounts = {
        {"SM_Spine2", 4}, {"SM_Head", 2}, {"SM_RightShoulder", 2}, {"SM_LeftArm", 2}, {"SM_RightUpLeg", 1},
        {"SM_LeftLeg", 2}, {"SM_RightFoot", 2}, {"SM_Spine", 1}, {"SM_Hips", 2}, {"SM_Neck1", 1},
        {"SM_RightHandRing2", 1}, {"SM_RightHandThumb2", 1}};
    for (const auto& [name, count] : subMeshCounts) {
        const Entity entity = scene->findEntity(name);
        ASSERT_TRUE(entity.isValid()) << name;
        const MeshRenderer* renderer = entity.getComponent<MeshRenderer>();
        ASSERT_NE(renderer, nullptr) << name;
        ASSERT_TRUE(renderer->getMesh());
        EXPECT_EQ(renderer->getMesh()->subMeshCount(), count) << name;
        EXPECT_EQ(renderer->getMaterials().size(), count) << name;
        // The 0.01 extra matrix scales the mesh's centimetres to metres when it is drawn.
        EXPECT_TRUE(renderer->useExtraMatrix);
        EXPECT_FLOAT_EQ(renderer->extraMatrix[0][0], 0.01f);
    }
    // The callback runs for every entity in the scene except one.
    EXPECT_EQ(calls, static_cast<int>(scene->entityCount()) - 1);
    EXPECT_GE(withRenderer, 39);
    // Centimetres became metres: hips 96 cm up, the left hip 9 cm to the side and 4 cm lower.
    const glm::vec3 hips = scene->findEntity("Hips").getComponent<Transform>()->getPosition();
    EXPECT_NEAR(hips.y, 0.96f, 1e-6);
    const glm::vec3 leftUpLeg = scene->findEntity("LeftUpLeg").getComponent<Transform>()->getPosition();
    EXPECT_NEAR(leftUpLeg.x, 0.09f, 1e-6);
    EXPECT_NEAR(leftUpLeg.y, 0.92f, 1e-6);
    // The top bone is parented to the root entity returned by loadModel.
    EXPECT_EQ(scene->findEntity("Hips").getComponent<Transform>()->getParent(), root);
}

TEST_F(MeshLoadTest, ModelLoadThrowsForMissingFilesAndSurvivesDegenerateOnes) {
    ModelLoader models(*scene, *context, *manager, *loader);
    // A missing file throws, and the message names the path as it was given.
    try {
        models.loadModel("meshes/none.fbx", "X");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "cannot load meshes/none.fbx");
    }
    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // Of the three triangles, {a, a, b} and {c, c, c} are degenerate. The model still loads, with
    // a single renderer whose first sub-mesh keeps only the good triangle, 3 indices.
    test::writeStl(dir / "degenerate.stl", {{a, b, c}, {a, a, b}, {c, c, c}});
    const Entity root = models.loadModel((dir / "degenerate.stl").string(), "Degenerate");
    EXPECT_TRUE(root.isValid());
    int meshes = 0;
    scene->view<MeshRenderer>().each([&](EntityId, MeshRenderer& renderer) {
        ASSERT_TRUE(renderer.getMesh());
        EXPECT_EQ(std::dynamic_pointer_cast<Mesh>(renderer.getMesh())->subMeshRange(0).indexCount, 3u);
        ++meshes;
    });
    EXPECT_EQ(meshes, 1);
}

} // namespace
} // namespace ilx
