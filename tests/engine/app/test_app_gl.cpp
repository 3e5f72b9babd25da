/*
 * The engine's App is run on a real hidden window. ProbeApp counts the _init, _update,
 * _fixedUpdate and _shutdown hooks and can throw from init or update, and the tests drive it
 * through the static App::tickAll. Input is injected by fetching the callback the window has
 * installed and calling it directly, so key, button, cursor and cursor-enter events take the same
 * path into Input, the listeners and ImGui that real events take. Tests cover start-up defaults,
 * failed init, the frame limiter and due times, exceptions inside frames, deferred destruction, UI
 * capture of the mouse, teardown order, and pixel checks read back from the back buffer.
 */
#include "engine/src/app/App.h"
#include "engine/src/app/CubemapConverter.h"
#include "engine/src/app/ImGuiRenderer.h"
#include "engine/src/app/PrimitiveStore.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Transform.h"
#include "tests/engine/renderer/GlTestHarness.h"
#include "tests/engine/renderer/LogCapture.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace ilx {
namespace {

// A hidden window without vsync. With a frame interval of 0 every tick runs a frame, and the fixed
// step is 0.02 s.
AppConfig testConfig(int width = 320, int height = 240) {
    AppConfig config;
    std::strncpy(config.title.data(), "engine test", config.title.size() - 1);
    config.width = width;
    config.height = height;
    config.hidden = true;
    config.vsync = false;
    config.frameInterval = 0.0f;
    config.fixedStep = 0.02f;
    return config;
}

// Counts frames and fixed steps, and can throw from its update.
class ProbeApp : public App {
public:
    using App::App;
    // These counters let the tests tell how many hooks actually ran for each tick.
    int inits = 0, updates = 0, fixedUpdates = 0, shutdowns = 0;
    bool throwInUpdate = false;
    bool throwInInit = false;
    float lastDtS = 0.0f;
    // Starts at -1, so a zero delta written by a frame can be told apart from no frame at all.
    glm::vec2 lastMouseDelta{-1.0f};

protected:
    void _init() override {
        ++inits;
        if (throwInInit) throw std::runtime_error("init failed");
    }
    void _update(float dtS) override {
        ++updates;
        lastDtS = dtS;
        // The input is read inside the update, so the test sees the delta that this frame used.
        lastMouseDelta = getInput().mouseDelta;
        // The Probe window is drawn every frame; the mouse-capture test finds it by name.
        ImGui::Begin("Probe");
        ImGui::Text("probe");
        ImGui::End();
        // The throw comes after End, so the ImGui Begin/End pair is closed before the exception
        // leaves the frame.
        if (throwInUpdate) throw std::runtime_error("update failed");
    }
    void _fixedUpdate() override { ++fixedUpdates; }
    void _shutdown() override { ++shutdowns; }
};

class AppTest : public ::testing::Test {
protected:
    // The shader directories are set once for the suite; AFailedInitNeverRunsAFrame changes them
    // and restores them.
    static void SetUpTestSuite() { setShaderDirectories({VORNIX_ENGINE_SHADER_DIR}); }
    // Sends an event through the window's installed callback.
    static void press(GLFWwindow* window, int key, int action) {
        // GLFW returns the previous callback when a new one is set. Setting null and then
        // restoring the result reads the installed callback without changing it, and the callback
        // is then called with scancode 0 and no modifiers.
        const GLFWkeyfun callback = glfwSetKeyCallback(window, nullptr);
        glfwSetKeyCallback(window, callback);
        callback(window, key, 0, action, 0);
    }
    // The same swap is used for mouse buttons, with no modifiers.
    static void button(GLFWwindow* window, int buttonIndex, int action) {
        const GLFWmousebuttonfun callback = glfwSetMouseButtonCallback(window, nullptr);
        glfwSetMouseButtonCallback(window, callback);
        callback(window, buttonIndex, action, 0);
    }
};

TEST_F(AppTest, InitBuildsTheSceneAndATickRendersAFrame) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.init();
    EXPECT_EQ(app.inits, 1);
    EXPECT_NE(app.getNativeWindowHandle(), 0ul);
    const Entity camera = app.getScene().findEntity("MainCamera");
    ASSERT_TRUE(camera.isValid());
    EXPECT_EQ(app.getMainCamera(), camera);
    const glm::vec3 position = camera.getComponent<Transform>()->getPosition();
    // The default main camera sits at (0, 15, -10).
    EXPECT_EQ(position, glm::vec3(0.0f, 15.0f, -10.0f));
    EXPECT_TRUE(app.getSkyCubemap());
    const std::uint32_t features = app.getRenderSettings().renderFeatures;
    EXPECT_EQ(features & RenderSettings::GlobalIllumination, 0u);
    EXPECT_NE(features & RenderSettings::IBL, 0u);
    EXPECT_NE(features & RenderSettings::Sky, 0u);
    // The sphere primitive has 19 × 37 = 703 vertices.
    EXPECT_EQ(app.getPrimitives().sphere->subMeshRange(0).vertexCount, 19u * 37u);
    App::tickAll();
    EXPECT_EQ(app.updates, 1);
    // Even the first frame reports a step of at least 1 ms.
    EXPECT_GE(app.lastDtS, 0.001f);
    // The far plane follows the scene bounds; the aspect the framebuffer.
    const PerspectiveCamera* perspective = camera.getComponent<PerspectiveCamera>();
    // The far plane comes out at 500 for this scene; the aspect is 320/240 ≈ 1.333.
    EXPECT_FLOAT_EQ(perspective->getFar(), 500.0f);
    EXPECT_FLOAT_EQ(perspective->getAspect(), 320.0f / 240.0f);
    app.shutdown();
}

TEST_F(AppTest, ZeroSizeConfigGivesATenPixelWindow) {
    ProbeApp app(testConfig(0, 0), VORNIX_ASSET_DIR);
    app.init();
    const Extent2D size = app.getFramebufferSize();
    // A 0 by 0 config gives a 10 by 10 framebuffer.
    EXPECT_EQ(size.width, 10u);
    EXPECT_EQ(size.height, 10u);
}

TEST_F(AppTest, MissingSkyRunsWithoutSkyAndIbl) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.skyImagePath = "textures/no_such_sky.hdr";
    test::LogCapture log;
    app.init();
    // Without the sky image there is no cubemap, the IBL and Sky bits are cleared, a warning is
    // logged and frames still run.
    EXPECT_FALSE(app.getSkyCubemap());
    EXPECT_EQ(app.getRenderSettings().renderFeatures & (RenderSettings::IBL | RenderSettings::Sky), 0u);
    EXPECT_TRUE(log.contains("running without sky"));
    App::tickAll();
    EXPECT_EQ(app.updates, 1);
}

// A host may keep ticking after `init` threw; a half-built application must not run.
TEST_F(AppTest, AFailedInitNeverRunsAFrame) {
    {
        // The engine's own set-up fails: its shaders are found nowhere.
        setShaderDirectories({"/nonexistent/ilx_shaders"});
        ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
        EXPECT_THROW(app.init(), std::runtime_error);
        // The real shaders are restored before ticking and before the second app, so later tests
        // still find them.
        setShaderDirectories({VORNIX_ENGINE_SHADER_DIR});
        // The failed app is still alive in this scope, so tickAll must pass over it.
        App::tickAll();
        EXPECT_EQ(app.updates, 0);
        EXPECT_EQ(app.fixedUpdates, 0);
    }
    // The application's own set-up fails.
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.throwInInit = true;
    EXPECT_THROW(app.init(), std::runtime_error);
    App::tickAll();
    EXPECT_EQ(app.updates, 0);
    EXPECT_EQ(app.fixedUpdates, 0);
}

TEST_F(AppTest, LimiterSkipsFramesButStopAndShutdownEndTheTicks) {
    AppConfig config = testConfig();
    // With a 10 s interval the first tick runs a frame and the second falls inside the interval,
    // so it is skipped.
    config.frameInterval = 10.0f;
    ProbeApp app(config, VORNIX_ASSET_DIR);
    app.init();
    App::tickAll();
    App::tickAll();
    EXPECT_EQ(app.updates, 1);
    app.stop();
    EXPECT_FALSE(app.isRunning());
    ProbeApp second(testConfig(), VORNIX_ASSET_DIR);
    second.init();
    second.shutdown();
    // A second shutdown does nothing, so shutdowns stays at 1.
    second.shutdown();
    EXPECT_EQ(second.shutdowns, 1);
    // Neither the stopped app nor the shut-down one runs another frame.
    App::tickAll();
    EXPECT_EQ(second.updates, 0);
    EXPECT_EQ(app.updates, 1);
}

TEST_F(AppTest, ExceptionInAFrameIsLoggedAndTheNextFrameRuns) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.init();
    app.throwInUpdate = true;
    test::LogCapture log;
    // The exception is logged and not thrown out of tickAll.
    App::tickAll();
    EXPECT_TRUE(log.contains("update failed"));
    app.throwInUpdate = false;
    App::tickAll();
    // The throwing frame counts as an update, and the next frame still runs, which gives 2.
    EXPECT_EQ(app.updates, 2);
}

TEST_F(AppTest, EventsReachInputAndListenersOnlyWithinTheirRanges) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.init();
    GLFWwindow* window = glfwGetCurrentContext();
    ASSERT_NE(window, nullptr);
    std::vector<int> buttons, keys;
    app.addMouseButtonListener([&](int b, int, int) { buttons.push_back(b); });
    app.addKeyListener([&](int k, int, int, int) { keys.push_back(k); });
    {
        test::LogCapture log;
        // An empty listener is refused with a log message.
        app.addKeyListener({});
        EXPECT_TRUE(log.contains("empty key listener"));
    }
    App::tickAll();
    // All eight button indices reach the listener, and Input records them.
    for (int b = 0; b < 8; ++b) button(window, b, GLFW_PRESS);
    EXPECT_EQ(buttons, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_TRUE(app.getInput().button(0) && app.getInput().button(2));
    for (int b = 0; b < 8; ++b) button(window, b, GLFW_RELEASE);
    EXPECT_FALSE(app.getInput().button(1));
    // A key code of -1 still reaches the listeners; it is the first entry of keys below.
    press(window, -1, GLFW_PRESS);
    press(window, GLFW_KEY_W, GLFW_PRESS);
    // A repeat keeps W down, and the listeners receive it too, so W is heard for the press, the
    // repeat and the release.
    press(window, GLFW_KEY_W, GLFW_REPEAT);
    EXPECT_TRUE(app.getInput().key(GLFW_KEY_W));
    press(window, GLFW_KEY_W, GLFW_RELEASE);
    EXPECT_FALSE(app.getInput().key(GLFW_KEY_W));
    EXPECT_EQ(keys, (std::vector<int>{-1, GLFW_KEY_W, GLFW_KEY_W, GLFW_KEY_W}));
    // A throwing listener does not unwind through the C callback.
    app.addKeyListener([](int, int, int, int) { throw std::runtime_error("listener failed"); });
    test::LogCapture log;
    press(window, GLFW_KEY_A, GLFW_PRESS);
    EXPECT_TRUE(log.contains("listener failed"));
}

// The host's top-level keeps the keyboard focus: a key released while the cursor is outside
// never arrives, so leaving the window must count as releasing everything.
TEST_F(AppTest, CursorLeavingReleasesKeysAndButtonsAndTheNextDeltaStartsAtZero) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.init();
    GLFWwindow* window = glfwGetCurrentContext();
    App::tickAll();
    EXPECT_EQ(app.lastMouseDelta, glm::vec2(0.0f)); // not the whole cursor position
    press(window, GLFW_KEY_W, GLFW_PRESS);
    button(window, 1, GLFW_PRESS);
    ASSERT_TRUE(app.getInput().key(GLFW_KEY_W) && app.getInput().button(1));
    ASSERT_TRUE(ImGui::GetIO().KeysDown[GLFW_KEY_W]);
    // The cursor-enter callback is fetched with the same swap as press and button.
    const GLFWcursorenterfun enter = glfwSetCursorEnterCallback(window, nullptr);
    glfwSetCursorEnterCallback(window, enter);
    // Leaving the window releases every key and button, both in Input and in ImGui's IO.
    enter(window, GLFW_FALSE);
    EXPECT_FALSE(app.getInput().key(GLFW_KEY_W));
    EXPECT_FALSE(app.getInput().button(1));
    EXPECT_FALSE(ImGui::GetIO().KeysDown[GLFW_KEY_W]);
    EXPECT_FALSE(ImGui::GetIO().MouseDown[1]);
    // After re-entering, the next frame's delta is zero rather than the jump from the last known
    // position.
    enter(window, GLFW_TRUE);
    App::tickAll();
    EXPECT_EQ(app.lastMouseDelta, glm::vec2(0.0f));
}

TEST_F(AppTest, AListenerAddedByAListenerHearsTheNextEventOnly) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.init();
    GLFWwindow* window = glfwGetCurrentContext();
    std::vector<std::string> heard;
    // Enough additions to make a vector reallocate under the running listener.
    app.addKeyListener([&](int, int, int, int) {
        heard.push_back("first");
        for (int i = 0; i < 64; ++i) app.addKeyListener([](int, int, int, int) {});
        app.addKeyListener([&](int, int, int, int) { heard.push_back("added"); });
        heard.push_back("first done");
    });
    app.addKeyListener([&](int, int, int, int) { heard.push_back("second"); });
    press(window, GLFW_KEY_A, GLFW_PRESS);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "first done", "second"}));
    heard.clear();
    press(window, GLFW_KEY_A, GLFW_RELEASE);
    // On the release: first, first done, second, then the 64 empty listeners, then added, so
    // heard[3] is "added". The ones first adds during this release do not run yet.
    ASSERT_GE(heard.size(), 4u);
    EXPECT_EQ(heard[3], "added");
}

TEST_F(AppTest, TimeUntilDueFollowsTheLimiterAndIsMinusOneWithoutFrames) {
    AppConfig config = testConfig();
    config.frameInterval = 5.0f;
    config.fixedStep = 5.0f;
    ProbeApp app(config, VORNIX_ASSET_DIR);
    // -1 before init, because no frame can be due.
    EXPECT_EQ(app.timeUntilDueNs(), -1); // not initialised
    app.init();
    // Right after init a frame is due at once.
    EXPECT_EQ(app.timeUntilDueNs(), 0);
    const auto tickStart = std::chrono::steady_clock::now();
    App::tickAll();
    const std::int64_t dueNs = app.timeUntilDueNs();
    // The frame interval counts from the frame's start: what the tick itself took (seconds for
    // a first frame on a busy machine) has already passed.
    const std::int64_t tickNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - tickStart).count();
    // The next frame is due within 5 s of the frame's start: more than 4.9 s minus the tick's own
    // time, and at most 5 s.
    EXPECT_GT(dueNs, 4'900'000'000 - tickNs);
    EXPECT_LE(dueNs, 5'000'000'000);
    const std::int64_t anyDueNs = App::timeUntilAnyDueNs(); // the only live application
    EXPECT_GT(anyDueNs, 4'900'000'000 - tickNs);
    EXPECT_LE(anyDueNs, dueNs);
    // A window asked to close runs no frame, so nothing is due: a host would otherwise tick
    // it back to back.
    GLFWwindow* window = glfwGetCurrentContext(); // the application's, current after its frame
    // Asking the window to close makes nothing due, both for this app and for all apps.
    glfwSetWindowShouldClose(window, GLFW_TRUE);
    EXPECT_EQ(app.timeUntilDueNs(), -1);
    EXPECT_EQ(App::timeUntilAnyDueNs(), -1);
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    // Clearing the flag brings a due time back.
    EXPECT_GE(app.timeUntilDueNs(), 0);
    app.stop();
    // A stopped app is never due again.
    EXPECT_EQ(app.timeUntilDueNs(), -1);
    EXPECT_EQ(App::timeUntilAnyDueNs(), -1);
}

// An entity destroyed during a frame stays in the scene until the next fixed step; it must
// not be drawn or picked meanwhile.
TEST_F(AppTest, AnEntityMarkedForDestructionIsNeitherDrawnNorPicked) {
    constexpr int kSize = 200;
    AppConfig config = testConfig(kSize, kSize);
    config.fixedStep = 1000.0f; // no scene update during the test
    ProbeApp app(config, VORNIX_ASSET_DIR);
    app.init();
    app.showMetricsOverlay = false;
    // The camera controller is removed so the camera stays where it is placed below.
    app.cameraController = nullptr;
    Transform* cameraTransform = app.getMainCamera().getComponent<Transform>();
    cameraTransform->setPosition({0.0f, 3.0f, -4.0f});
    cameraTransform->lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    Entity box = app.getScene().createEntity("Box");
    box.addComponent<MeshRenderer>(static_cast<AssetLoader*>(&app.getAssetLoader()))->setMesh(app.getPrimitives().box);
    // A circle collider of radius 0.5 lets the overlap query at the origin find the box.
    ASSERT_TRUE(box.addComponent<Collider2D>(&app.getPhysicsWorld2D())->createCircle(0.5f, 1, 0xFFFF, 0));
    // Ticks one frame, then reads the centre pixel from the back buffer.
    const auto centrePixel = [&] {
        App::tickAll();
        std::array<std::uint8_t, 4> rgba{};
        glReadBuffer(GL_BACK);
        glReadPixels(kSize / 2, kSize / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        return rgba;
    };
    const auto drawn = centrePixel();
    ASSERT_EQ(app.getPhysicsWorld2D().queryOverlap({0.0f, 0.0f}, 0.1f).size(), 1u);
    // The box is destroyed through a copy of its handle, while box is checked below.
    Entity handle = box;
    handle.destroy();
    ASSERT_TRUE(box.isValid()); // still in the scene
    const auto afterDestroy = centrePixel();
    // The centre pixel changes once the box is marked, so it is no longer drawn.
    EXPECT_NE(drawn, afterDestroy);
    // The overlap query no longer returns the marked entity.
    EXPECT_TRUE(app.getPhysicsWorld2D().queryOverlap({0.0f, 0.0f}, 0.1f).empty());
}

TEST_F(AppTest, MouseOverAUiWindowReachesNeitherInputNorListeners) {
    ProbeApp app(testConfig(), VORNIX_ASSET_DIR);
    app.init();
    GLFWwindow* window = glfwGetCurrentContext();
    int heard = 0;
    app.addMouseButtonListener([&](int, int, int) { ++heard; });
    app.addCursorListener([&](double, double) { ++heard; });
    App::tickAll();
    ImGuiWindow* probe = ImGui::FindWindowByName("Probe");
    ASSERT_NE(probe, nullptr);
    // The middle of the Probe window, from its position and size in the last layout.
    const ImVec2 inside(probe->Pos.x + probe->Size.x / 2, probe->Pos.y + probe->Size.y / 2);
    const GLFWcursorposfun cursor = glfwSetCursorPosCallback(window, nullptr);
    glfwSetCursorPosCallback(window, cursor);
    cursor(window, inside.x, inside.y);
    // The UI finds the hovered window from the previous frame's layout: two frames.
    App::tickAll();
    App::tickAll();
    ASSERT_TRUE(ImGui::GetIO().WantCaptureMouse);
    heard = 0;
    button(window, 0, GLFW_PRESS);
    cursor(window, inside.x + 1, inside.y);
    // With the UI capturing the mouse, neither listener hears the press or the move, and Input
    // keeps button 0 up.
    EXPECT_EQ(heard, 0);
    EXPECT_FALSE(app.getInput().button(0));
    button(window, 0, GLFW_RELEASE);
}

TEST_F(AppTest, CreateDestroyCreateStillHasAWindow) {
    {
        ProbeApp first(testConfig(), VORNIX_ASSET_DIR);
        first.init();
        App::tickAll();
    }
    ProbeApp second(testConfig(), VORNIX_ASSET_DIR);
    second.init();
    EXPECT_NE(second.getNativeWindowHandle(), 0ul);
    App::tickAll();
    EXPECT_EQ(second.updates, 1);
}

TEST_F(AppTest, DestructionWithoutShutdownReleasesMeshesFirst) {
    auto app = std::make_unique<ProbeApp>(testConfig(), VORNIX_ASSET_DIR);
    app->init();
    Entity ground = app->getScene().createEntity("Ground");
    MeshRenderer* renderer = ground.addComponent<MeshRenderer>(static_cast<AssetLoader*>(&app->getAssetLoader()));
    // A mesh file is loaded through the app's asset loader, so the app itself owns it.
    ASSERT_TRUE(renderer->setMesh("meshes/plane.fbx", false, false));
    App::tickAll();
    app.reset(); // a mesh outliving its context would fail here (GL calls without a context)
    SUCCEED();
}

TEST_F(AppTest, CubemapFaceSizeRoundsToAPowerOfTwoOfAtLeastEight) {
    EXPECT_EQ(CubemapConverter::faceSize(512), 512u); // 325 → 320 → 512
    EXPECT_EQ(CubemapConverter::faceSize(1024), 1024u); // 651 → 648 → 1024
    EXPECT_EQ(CubemapConverter::faceSize(100), 64u);    // 63 → 56 → 64
    EXPECT_EQ(CubemapConverter::faceSize(5), 8u);
    // The result never goes below 8: an input of 5 and an input of 0 both give 8.
    EXPECT_EQ(CubemapConverter::faceSize(0), 8u);
}

TEST_F(AppTest, UiProjectionMapsTheDisplayRectangleTopEdgeUp) {
    // The UI rectangle has its origin at (10, 20) and a size of 200 by 100, so its corners are
    // (10, 20) and (210, 120).
    const glm::mat4 m = ImGuiRenderer::projection(10.0f, 20.0f, 200.0f, 100.0f);
    const glm::vec4 topLeft = m * glm::vec4(10.0f, 20.0f, 0.0f, 1.0f);
    const glm::vec4 bottomRight = m * glm::vec4(210.0f, 120.0f, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(topLeft.x, -1.0f);
    EXPECT_FLOAT_EQ(topLeft.y, 1.0f);
    // The top-left corner maps to NDC (-1, 1) and the bottom-right to (1, -1), so UI y grows
    // downward.
    EXPECT_FLOAT_EQ(bottomRight.x, 1.0f);
    EXPECT_FLOAT_EQ(bottomRight.y, -1.0f);
}

TEST_F(AppTest, OverlaySitsTenPixelsInsideTheCornerAndTheBoxFillsItsProjectedBounds) {
    constexpr int kWidth = 480, kHeight = 360;
    ProbeApp app(testConfig(kWidth, kHeight), VORNIX_ASSET_DIR);
    app.init();
    Entity box = app.getScene().createEntity("Box");
    MeshRenderer* renderer = box.addComponent<MeshRenderer>(static_cast<AssetLoader*>(&app.getAssetLoader()));
    renderer->setMesh(app.getPrimitives().box);
    // Near enough that the box covers a good part of the view.
    Transform* cameraTransform = app.getMainCamera().getComponent<Transform>();
    cameraTransform->setPosition({0.0f, 3.0f, -4.0f});
    cameraTransform->lookAt(glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    app.cameraController = nullptr; // no fly-camera input in a screenshot
    // A flat background to measure the box against: no vignette, bloom or screen-space effects.
    app.getRenderSettings().renderFeatures = 0;
    // Several frames are run so that ImGui has laid out the overlay window before it is measured.
    for (int i = 0; i < 3; ++i) App::tickAll();

    ImGuiWindow* overlay = ImGui::FindWindowByName("MetricsOverlay");
    ASSERT_NE(overlay, nullptr);
    // The overlay's bottom-right corner sits 10 px inside the framebuffer: at 470 by 350, within
    // half a pixel.
    EXPECT_NEAR(overlay->Pos.x + overlay->Size.x, kWidth - 10.0f, 0.5f);
    EXPECT_NEAR(overlay->Pos.y + overlay->Size.y, kHeight - 10.0f, 0.5f);

    // The software renderer's swap copies, so the back buffer still holds the frame.
    glReadBuffer(GL_BACK);
    test::PixelImage image;
    image.width = kWidth;
    image.height = kHeight;
    image.rgba.resize(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // An alignment of 1 packs rows tightly at kWidth × 4 bytes.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> bottomUp(image.rgba.size());
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // glReadPixels returns the bottom row first; the rows are flipped so row 0 is the top,
    // matching the top-down pixel y computed below.
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(&image.rgba[static_cast<std::size_t>(y) * kWidth * 4],
                    &bottomUp[static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 4], static_cast<std::size_t>(kWidth) * 4);
    std::filesystem::create_directories("screenshots");
    EXPECT_TRUE(test::writePng("screenshots/app_overlay_box.png", image));

    // Projected bounds of the box's corners.
    const glm::mat4 viewProjection = app.getMainCamera().getComponent<PerspectiveCamera>()->getViewProjection();
    glm::vec2 low(1e9f), high(-1e9f);
    // Corners are taken at ±1 on each axis: bit 0 picks x, bit 1 picks y and bit 2 picks z. For
    // example, corner 5 is (1, -1, 1).
    for (int corner = 0; corner < 8; ++corner) {
        const glm::vec4 clip = viewProjection * glm::vec4(corner & 1 ? 1 : -1, corner & 2 ? 1 : -1, corner & 4 ? 1 : -1, 1);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        // NDC is mapped to pixels with y flipped to match the top-down rows.
        const glm::vec2 pixel((ndc.x * 0.5f + 0.5f) * kWidth, (0.5f - ndc.y * 0.5f) * kHeight);
        low = glm::min(low, pixel);
        high = glm::max(high, pixel);
    }
    // The projected box must lie inside the frame horizontally for the probes beside it to make
    // sense.
    ASSERT_GT(low.x, 0.0f);
    ASSERT_LT(high.x, float(kWidth));
    // Two pixels differ when the summed absolute RGB difference exceeds 12.
    const auto differs = [](const std::uint8_t* a, const std::uint8_t* b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 12;
    };
    const int midY = static_cast<int>((low.y + high.y) / 2);
    // The background is sampled at x = 5 on the middle row.
    const std::uint8_t* background = image.at(5, midY);
    // Inside the box, near each side of its bounds, the box is drawn; just outside it is not.
    EXPECT_TRUE(differs(image.at(static_cast<int>((low.x + high.x) / 2), midY), background));
    EXPECT_FALSE(differs(image.at(static_cast<int>(low.x) - 4, midY), background));
    EXPECT_FALSE(differs(image.at(static_cast<int>(high.x) + 4, midY), background));
    // The leftmost and rightmost differing pixels on the row must lie within the projected bounds,
    // give or take one pixel.
    int leftmost = -1, rightmost = -1;
    for (int x = 0; x < kWidth; ++x) {
        if (!differs(image.at(x, midY), background)) continue;
        if (leftmost < 0) leftmost = x;
        rightmost = x;
    }
    EXPECT_GE(leftmost, static_cast<int>(low.x) - 1);
    EXPECT_LE(rightmost, static_cast<int>(high.x) + 1);
}

} // namespace
} // namespace ilx
