// The robot load with real meshes on a GL context: the resource manager's cache, the two-thread
// import, and a project opened end to end as the editor does it.

#include "app/RobotProject.h"
#include "editor/RobotJoint.h"
#include "editor/RobotSceneLoader.h"
#include "engine/src/core/FileUtil.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"
#include "retarget/Robot.h"
#include "tests/engine/renderer/GlTestHarness.h"

#include "TempFolder.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace oru;
namespace fs = std::filesystem;

// The vx_arm fixture package: the tests below use its description at urdf/vx_arm.urdf and its STL
// files under meshes/visual.
const fs::path kArmPackage = fs::path(VORNIX_TEST_FIXTURE_DIR) / "urdf/vx_arm";

// Each test gets a fresh render context, resource manager and scene on the shared GL test window.
// They are built in SetUp and torn down in reverse order.
class RobotSceneGl : public ilx::test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // GL entry points are loaded through glfwGetProcAddress, which needs a current GL context,
        // so this runs after GlTest::SetUp.
        context = std::make_unique<ilx::RenderContext>(reinterpret_cast<ilx::GlProcLoader>(glfwGetProcAddress));
        resources = std::make_unique<ilx::ResourceManager>(*context, VORNIX_ASSET_DIR);
        scene = std::make_unique<ilx::Scene>();
    }
    void TearDown() override {
        // Torn down in reverse order of creation: the scene's renderers refer to meshes that the
        // resource manager loaded on this context.
        scene.reset();
        resources.reset();
        context.reset();
        GlTest::TearDown();
    }

    // The editor's side of a project: the robot in the scene, its meshes released with it.
    RobotProjectView editorView() {
        RobotProjectView view;
        // The whole record is kept in shown so that clearRobot and the assertions can reach it;
        // the project only learns whether the load succeeded.
        view.loadRobot = [this](const UrdfModel& model, const fs::path&, const fs::path& folder, RetargetConfig& config) {
            shown = loadRobotScene(model, *scene, *resources, folder, config);
            return shown.loaded;
        };
        // The robot's entities are destroyed first, and the scene update then removes them. Only
        // after that do their meshes lose their last holders, so releaseUnusedMeshes can drop
        // them; releasing earlier would find them still in use.
        view.clearRobot = [this] {
            destroyRobotScene(shown);
            scene->update();
            resources->releaseUnusedMeshes();
        };
        // After this, relative mesh paths are also looked up under the project folder, as the
        // cache test shows.
        view.setProjectFolder = [this](const fs::path& folder) { resources->setProjectFolder(folder); };
        return view;
    }

    // A geometry whose mesh file was missing keeps its entity but has no MeshRenderer, so it is
    // not counted here.
    std::size_t renderersWithMesh() {
        std::size_t count = 0;
        for (const ilx::Entity& e : shown.geometryEntities)
            if (const auto* renderer = e.getComponent<ilx::MeshRenderer>(); renderer && renderer->getMesh())
                ++count;
        return count;
    }

    // A one-link robot whose box is drawn with the description's colour (or none), rendered by
    // the deferred pipeline (screenshots/robot_link_<name>.png); the average colour of the
    // middle of the frame, 0..255.
    glm::vec3 middleColourOfBox(const std::string& name, const std::string& material) {
        // Each call writes into its own subfolder of the temp dir, so the "red" and "plain" runs
        // never share a description file.
        const fs::path folder = dir / name;
        fs::create_directories(folder);
        // The material text is spliced into the visual after the geometry; an empty string gives a
        // link with no material at all.
        ilx::writeTextFile(folder / "box.urdf", R"(<robot name="box"><link name="body"><visual>
            <geometry><box size="0.6 0.6 0.6"/></geometry>)" + material + "</visual></link></robot>");
        RetargetConfig config;
        // This overload reads the description from disk, unlike editorView's loadRobot, which is
        // handed a parsed model.
        shown = loadRobotScene(*scene, *resources, folder / "box.urdf", folder, config);
        EXPECT_TRUE(shown.loaded);

        // The shader directories are set before the WorldRenderer below is constructed.
        ilx::setShaderDirectories({VORNIX_ENGINE_SHADER_DIR});
        ilx::WorldRenderer renderer(*context);
        ilx::Entity cameraEntity = scene->createEntity("camera");
        auto* camera = cameraEntity.addComponent<ilx::PerspectiveCamera>();
        camera->setPerspective(50.0f, 1.0f, 0.1f, 50.0f);
        // A 50° camera with aspect 1 looks at the origin from (1.2, 1, 1.6), so the middle of the
        // frame should fall on the box.
        camera->setView(glm::lookAt(glm::vec3(1.2f, 1.0f, 1.6f), glm::vec3(0.0f), glm::vec3(0, 1, 0)));
        ilx::Entity sunEntity = scene->createEntity("sun");
        // The sun's transform is turned toward (-0.4, -1, -0.6), which points mostly downward.
        sunEntity.getComponent<ilx::Transform>()->lookAt(glm::vec3(-0.4f, -1.0f, -0.6f), glm::vec3(0, 1, 0));
        auto* sun = sunEntity.addComponent<ilx::Light>();
        sun->intensity = 3.0f;

        std::vector<ilx::Renderable> renderables;
        for (const ilx::Entity& e : shown.geometryEntities)
            if (const auto* meshRenderer = e.getComponent<ilx::MeshRenderer>())
                meshRenderer->collect(renderables);
        // One link with one box visual must give exactly one renderable.
        EXPECT_EQ(renderables.size(), 1u);
        ilx::RenderSettings settings;
        constexpr int size = ilx::test::glTestWindowSize;
        // An empty bounding box is passed, with 1/60 s as the frame time.
        renderer.render(settings, {size, size}, ilx::BoundingBox{}, *camera, renderables, {sun}, 1.0f / 60.0f);
        const ilx::test::PixelImage image = ilx::test::readBackBuffer(size, size);
        ilx::test::writePng(fs::current_path() / "screenshots" / ("robot_link_" + name + ".png"),
                            image);
        ilx::test::sharedGlWindow().swapBuffers();
        glm::vec3 sum(0.0f);
        int count = 0;
        // A 16 by 16 block around the centre: x and y run from size/2-8 to size/2+7, so count ends
        // at 256.
        for (int y = size / 2 - 8; y < size / 2 + 8; ++y)
            for (int x = size / 2 - 8; x < size / 2 + 8; ++x, ++count)
                sum += glm::vec3(image.at(x, y)[0], image.at(x, y)[1], image.at(x, y)[2]);
        // The robot, camera and sun are destroyed so that the second call starts from an empty
        // scene. The removal takes effect on scene->update().
        destroyRobotScene(shown);
        cameraEntity.destroy();
        sunEntity.destroy();
        scene->update();
        // The per-channel average, on the 0..255 scale of the read-back bytes.
        return sum / static_cast<float>(count);
    }

    std::unique_ptr<ilx::RenderContext> context;
    std::unique_ptr<ilx::ResourceManager> resources;
    std::unique_ptr<ilx::Scene> scene;
    RobotSceneRecord shown;
    vornix_test::TempFolder dir{"robot-scene-gl"};
};

// The cache key is the path together with both flags: (true,false) and (true,true) give two
// meshes, and asking for (true,false) again returns the first pointer.
TEST_F(RobotSceneGl, MeshCacheKeysOnPathAndFlagsAndLetsUnusedMeshesGo) {
    const std::string file = (kArmPackage / "meshes/visual/base_link.STL").string();
    auto plain = resources->loadMesh(file, true, false);
    auto normals = resources->loadMesh(file, true, true);
    ASSERT_TRUE(plain && normals);
    EXPECT_NE(plain, normals); // one path, two flag sets: two meshes
    EXPECT_EQ(resources->loadMesh(file, true, false), plain);
    EXPECT_EQ(plain->vertexCount(), 24u); // a binary box, although the header starts with "solid"

    // The project folder is the second place files are looked up.
    EXPECT_FALSE(resources->loadMesh("visual/finger.STL", true, false));
    // The same relative path that failed above now resolves under kArmPackage/meshes.
    resources->setProjectFolder(kArmPackage / "meshes");
    EXPECT_TRUE(resources->loadMesh("visual/finger.STL", true, false));

    // Three entries: base_link in two flag variants, plus the finger. The finger's pointer was a
    // temporary, so only plain and normals still have holders.
    EXPECT_EQ(resources->cachedMeshCount(), 3u);
    normals.reset();
    // Only the entry still held by plain survives the release.
    EXPECT_EQ(resources->releaseUnusedMeshes(), 2u); // the finger and the normals variant
    EXPECT_EQ(resources->cachedMeshCount(), 1u);
    EXPECT_EQ(resources->loadMesh(file, true, false), plain);
}

// Preloading skips files already cached and files that are absent, and a second spelling of the
// same file is imported only once.
TEST_F(RobotSceneGl, PreloadImportsDistinctStlFilesOnce) {
    const std::vector<std::string> files = {
        (kArmPackage / "meshes/visual/upper_arm.STL").string(), (kArmPackage / "meshes/visual/forearm.STL").string(),
        (kArmPackage / "meshes/visual/../visual/forearm.STL").string(), // same file, other spelling
        (kArmPackage / "meshes/visual/torso.stl").string(),             // ASCII
        (kArmPackage / "meshes/visual/absent.STL").string(),            // left to loadMesh
    };
    // Five paths give three imports: upper_arm, forearm (its ../visual spelling is the same file)
    // and torso; absent.STL is skipped.
    EXPECT_EQ(resources->preloadMeshes(files, true, false), 3u);
    EXPECT_EQ(resources->cachedMeshCount(), 3u);
    // Everything is now cached, so nothing is imported again.
    EXPECT_EQ(resources->preloadMeshes(files, true, false), 0u);
    // The ASCII torso.stl, taken from the cache, has vertices.
    EXPECT_GT(resources->loadMesh(files[3], true, false)->vertexCount(), 0u);
}

TEST_F(RobotSceneGl, ProjectOpensToTheBuiltRobotAndReopensWithoutLeftovers) {
    Robot robot;
    // editorView routes the project's robot load and clear into this fixture's scene and
    // resources.
    RobotProject project(robot, editorView());
    // createProject writes the project into a folder named after it under dir, which is where
    // openProject finds project.json.
    ASSERT_TRUE(project.createProject("vx_arm", kArmPackage / "urdf/vx_arm.urdf", dir.path())) << project.lastError();
    ASSERT_TRUE(project.openProject(dir / "vx_arm/project.json")) << project.lastError();
    ASSERT_TRUE(shown.loaded);
    EXPECT_TRUE(shown.missingMeshes.empty());
    EXPECT_EQ(shown.geometryEntities.size(), 10u);
    EXPECT_EQ(renderersWithMesh(), 10u); // six meshes and four primitives
    EXPECT_EQ(shown.jointEntities.size(), 6u);
    // These counts are captured so they can be compared after a reopen. The reopen must clear the
    // old robot through clearRobot before loading again, which leaves the same entity and mesh
    // totals.
    const std::size_t entities = scene->entityCount();
    const std::size_t meshes = resources->cachedMeshCount();
    // Ten geometries but only nine meshes, so two of the primitives share a cached mesh.
    EXPECT_EQ(meshes, 9u); // six files; box, cylinder and sphere

    ASSERT_TRUE(project.openProject(dir / "vx_arm/project.json")) << project.lastError();
    EXPECT_EQ(scene->entityCount(), entities);
    EXPECT_EQ(resources->cachedMeshCount(), meshes);
    EXPECT_EQ(renderersWithMesh(), 10u);
}

TEST_F(RobotSceneGl, BundledHumanoidLoads) {
    // The bundled humanoid is copied into the temp folder, so the project is opened from a copy.
    ASSERT_TRUE(ilx::copyTree(VORNIX_ROBOTS_DIR "/vornix_demo_humanoid", dir / "humanoid"));
    Robot robot;
    RobotProject project(robot, editorView());
    ASSERT_TRUE(project.openProject(dir / "humanoid/project.json")) << project.lastError();
    EXPECT_TRUE(shown.missingMeshes.empty());
    EXPECT_GT(shown.jointEntities.size(), 20u);
    // Every geometry found its mesh, since no mesh is missing.
    EXPECT_EQ(renderersWithMesh(), shown.geometryEntities.size());
    // Opening the project fills the robot's configuration from the description.
    EXPECT_FALSE(robot.config().urdfJointNames.empty());
    EXPECT_FALSE(robot.config().retargetJoints.empty());
}

TEST_F(RobotSceneGl, LinkIsDrawnInItsDescriptionsColour) {
    const glm::vec3 red = middleColourOfBox("red", R"(<material name="red"><color rgba="1 0 0 1"/></material>)");
    // The red channel must reach at least 60 and be more than three times each of the other
    // channels.
    EXPECT_GT(red.r, 60.0f);
    EXPECT_GT(red.r, 3.0f * red.g) << red.r << " " << red.g << " " << red.b;
    EXPECT_GT(red.r, 3.0f * red.b) << red.r << " " << red.g << " " << red.b;
    // Without a material the same box is the meshes' neutral grey: the red came from the file.
    const glm::vec3 plain = middleColourOfBox("plain", "");
    // For the plain box, green must exceed 60 and red must be within 20% of green, which means it
    // is grey rather than tinted.
    EXPECT_GT(plain.g, 60.0f);
    EXPECT_LT(std::abs(plain.r - plain.g), 0.2f * plain.g) << plain.r << " " << plain.g << " " << plain.b;
}

} // namespace
