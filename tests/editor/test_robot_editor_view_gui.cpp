// The 3D view in a Qt main window on the virtual X server, driven as a user would: real
// pointer and key events through XTest, pixels from the screen. Waits are bounded.
#include "app/EngineTicker.h"
#include "app/RobotEditorView.h"
#include "editor/RobotEditor.h"
#include "editor/RobotJoint.h"
#include "engine/src/gizmo/GizmoMath.h"
#include "engine/src/app/PrimitiveStore.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Transform.h"
#include "tests/gui/QtWait.h"
#include "tests/mocap/ReplayProcess.h"
#include "tests/gui/XTestDriver.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>
#include <QWindow>
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>
#include <memory>
#include <unistd.h>

namespace oru {
namespace {

using vornix::guitest::colourDistance;
using vornix::guitest::ScreenImage;
using vornix::guitest::ScreenPoint;
using vornix::guitest::waitUntil;

// Each test gets a fresh main window holding a RobotEditorView whose editor is ticked by
// EngineTicker. The helpers turn world points into view pixels, and view pixels into screen points
// for the XTest driver.
class EditorViewGui : public ::testing::Test {
protected:
    void SetUp() override {
        // Without an X display that has XTest, every test stops here rather than failing later on
        // input that never arrives.
        ASSERT_TRUE(driver.available()) << "no X display with the XTest extension";
        // The driver's pauses run the Qt event loop instead of sleeping, so the window keeps
        // handling events between synthetic input steps.
        driver.pauseHandler = [](int ms) { vornix::guitest::runEventLoopFor(ms); };
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("Robot editor view test");
        view = new RobotEditorView(window.get());
        window->setCentralWidget(view);
        window->statusBar()->showMessage("ready"); // room outside the view for the pointer
        // The window is fixed at the screen origin at 960 by 560. That keeps screen positions
        // predictable, and puts the point (1000, 700) used later outside it.
        window->move(0, 0);
        window->resize(960, 560);
        window->show();
        // A null editor means the view failed to start; initError carries the reason into the
        // failure message.
        ASSERT_NE(view->editor(), nullptr) << view->initError().toStdString();
        editor = view->editor();
        ticker.start();
        // At least three frames and a framebuffer wider than 100 px show the engine surface has
        // taken its laid-out size before any pixel maths uses it.
        ASSERT_TRUE(waitUntil([&] { return editor->getRenderedFrameCount() >= 3 && editor->getFramebufferSize().width > 100; }));
        vornix::guitest::runEventLoopFor(100);
    }
    // The ticker is stopped before the window, which owns the view as its Qt parent, is destroyed.
    void TearDown() override {
        ticker.stop();
        window.reset();
    }

    // Dereferenced unchecked: the main camera must carry a PerspectiveCamera.
    ilx::PerspectiveCamera& camera() { return *editor->getMainCamera().getComponent<ilx::PerspectiveCamera>(); }
    glm::vec3 cameraPosition() { return editor->getMainCamera().getComponent<ilx::Transform>()->getPosition(); }
    // Covers the whole framebuffer from (0, 0), in the same pixel units that worldToScreen and
    // screenRay use here.
    ilx::gizmo::Viewport viewport() {
        const ilx::Extent2D size = editor->getFramebufferSize();
        return {glm::vec2(0.0f), glm::vec2(static_cast<float>(size.width), static_cast<float>(size.height))};
    }
    // The view pixel of a world point (must be in view).
    glm::vec2 viewPixel(const glm::vec3& world) {
        // If the point cannot be projected, a failure is recorded and (0, 0) is returned so the
        // test can still finish.
        const auto pixel = ilx::gizmo::worldToScreen(camera().getViewProjection(), world, viewport());
        EXPECT_TRUE(pixel.has_value());
        return pixel.value_or(glm::vec2(0.0f));
    }
    ScreenPoint screenPoint(const glm::vec2& viewPx) {
        // Adds the engine window's screen origin to the rounded view pixel. For example, view
        // pixel (479.6, 10.2) with origin (0, 24) gives screen point (480, 34).
        const ScreenPoint origin = driver.windowOrigin(editor->getNativeWindowHandle());
        return {origin.x + static_cast<int>(std::lround(viewPx.x)), origin.y + static_cast<int>(std::lround(viewPx.y))};
    }
    // Frames enough that what was asked is on screen.
    void settle(int frames = 4) {
        // The target counts from the current frame, so this waits for `frames` more frames, four
        // by default, within waitUntil's bound.
        const std::uint64_t target = editor->getRenderedFrameCount() + static_cast<std::uint64_t>(frames);
        EXPECT_TRUE(waitUntil([&] { return editor->getRenderedFrameCount() >= target; }));
    }
    ScreenImage grab(const char* name) {
        // The whole screen is captured and also saved under screenshots/, so each checked image
        // can be inspected after a run.
        ScreenImage image = driver.grabScreen();
        vornix::guitest::writePng(std::string("screenshots/") + name + ".png", image);
        return image;
    }
    // A box of half extent `halfM` with a pickable collider.
    ilx::Entity addBox(const char* name, const glm::vec3& position, float halfM) {
        ilx::Entity box = editor->getScene().createEntity(name);
        box.getComponent<ilx::Transform>()->setPosition(position);
        box.getComponent<ilx::Transform>()->setScale(glm::vec3(halfM));
        // The mesh comes from the editor's shared primitive box; the scale set above sets its
        // size.
        box.addComponent<ilx::MeshRenderer>(static_cast<ilx::AssetLoader*>(&editor->getAssetLoader()))->setMesh(editor->getPrimitives().box);
        // The collider lives in the editor's 2D physics world and is what clicks pick; its shape
        // does not depend on halfM.
        box.addComponent<ilx::Collider2D>(&editor->getPhysicsWorld2D())->createCircle(0.3f, 0, 0, 0);
        return box;
    }

    vornix::guitest::XTestDriver driver;
    std::unique_ptr<QMainWindow> window;
    // Owned by the window through Qt parenting; the pointer is valid until TearDown resets the
    // window.
    RobotEditorView* view = nullptr;
    RobotEditor* editor = nullptr;
    EngineTicker ticker;
};

// Needs: the scene renderer drawing lit meshes (the ground) over the clear colour.
TEST_F(EditorViewGui, TheViewComesUpFillingTheWindowAndDrawsTheGround) {
    const QWidget* container = view->findChild<QWidget*>("engineContainer");
    ASSERT_NE(container, nullptr);
    const ilx::Extent2D size = editor->getFramebufferSize();
    // The framebuffer must match the engineContainer widget exactly in both directions, which
    // shows the view fills its area.
    EXPECT_EQ(static_cast<int>(size.width), container->width());
    EXPECT_EQ(static_cast<int>(size.height), container->height());
    EXPECT_TRUE(editor->getScene().findEntity("ground").isValid());
    const ScreenImage image = grab("editor_view_start");
    // The sky sample sits 5 px below the top centre of the view; the ground sample is the
    // projection of (0, 0, 1). A distance above 20 means the ground is drawn over the clear
    // colour.
    const ScreenPoint sky = screenPoint(glm::vec2(size.width / 2.0f, 5.0f));
    const ScreenPoint ground = screenPoint(viewPixel(glm::vec3(0.0f, 0.0f, 1.0f)));
    EXPECT_GT(colourDistance(image.at(sky.x, sky.y), image.at(ground.x, ground.y)), 20);
}

// Needs: the UI's draw lists drawn over the scene.
TEST_F(EditorViewGui, GShowsTheGridOnItsProjectedLinesAndGAgainHidesIt) {
    const glm::vec2 centre(viewport().size * 0.5f);
    // The pointer rests inside the view while the keys are tapped, unlike the W test, which moves
    // it out.
    driver.moveTo(screenPoint(centre));
    const ScreenPoint onLine = screenPoint(viewPixel(glm::vec3(1.0f, 0.0f, -2.5f))); // line x = 1
    const ScreenImage before = grab("editor_grid_off");
    driver.tapKey("g");
    // The editor's state flips before the pixels do, so the state is awaited first and then a few
    // frames are let through before grabbing.
    ASSERT_TRUE(waitUntil([&] { return editor->gridShown(); }));
    settle();
    const ScreenImage shown = grab("editor_grid_on");
    EXPECT_GT(colourDistance(shown.at(onLine.x, onLine.y), before.at(onLine.x, onLine.y)), 12);
    driver.tapKey("g");
    ASSERT_TRUE(waitUntil([&] { return !editor->gridShown(); }));
    settle();
    const ScreenImage hidden = grab("editor_grid_off_again");
    // Hiding again must bring the line's pixel back within 12 of the first grab, not merely change
    // it.
    EXPECT_LT(colourDistance(hidden.at(onLine.x, onLine.y), before.at(onLine.x, onLine.y)), 12);
}

// The top-level keeps the keyboard: the release of W with the pointer outside never reaches
// the engine window. The camera must stop anyway.
TEST_F(EditorViewGui, WHeldThenPointerOutThenReleasedStopsTheCamera) {
    driver.moveTo(screenPoint(viewport().size * 0.5f));
    const glm::vec3 start = cameraPosition();
    driver.keyDown("w");
    // Up to 5 s for W to move the camera more than 5 cm.
    const bool moved = waitUntil([&] { return glm::distance(cameraPosition(), start) > 0.05f; }, 5000);
    driver.moveTo({1000, 700}); // outside the main window
    driver.keyUp("w");
    // Asserted only after keyUp, so an early return never leaves W held down for later tests.
    ASSERT_TRUE(moved);
    settle();
    const glm::vec3 stopped = cameraPosition();
    vornix::guitest::runEventLoopFor(400);
    // The position sampled after a few frames must stay exactly equal through 400 ms more of
    // events.
    EXPECT_EQ(cameraPosition(), stopped);
}

TEST_F(EditorViewGui, APressOnACubeFaceLooksAlongItsAxis) {
    const glm::vec2 size = viewport().size;
    // The orientation cube is centred 64 px in from the view's top-right corner.
    const glm::vec2 cubeCentre(size.x - 64.0f, 64.0f);
    // The view matrix's rotation carries world up into view space. Screen y grows downward, hence
    // -up.y; the face is 128 × 0.27 = 34.56 px from the centre along it.
    const glm::vec3 up = glm::mat3(camera().getView()) * glm::vec3(0.0f, 1.0f, 0.0f);
    const glm::vec2 topFace = cubeCentre + glm::vec2(up.x, -up.y) * (128.0f * 0.27f);
    driver.click(screenPoint(topFace));
    EXPECT_TRUE(waitUntil([&] {
        const glm::vec3 forward = editor->getMainCamera().getComponent<ilx::Transform>()->getForward();
        // A dot product above 0.999 puts the camera's forward within about 2.6 degrees of straight
        // down.
        return glm::dot(forward, glm::vec3(0.0f, -1.0f, 0.0f)) > 0.999f;
    }));
    settle();
    grab("editor_cube_top");
}

// Needs: lit meshes (the box) for the pixel checks.
TEST_F(EditorViewGui, ClickSelectsDragMovesAlongTheArrowAndGroundClicksClearOrKeep) {
    ilx::Entity box = addBox("root", glm::vec3(0.0f, 0.0f, 0.0f), 0.15f);
    settle(6); // a fixed step places the collider
    // Clicking where the world origin projects must select the box at its centre.
    driver.click(screenPoint(viewPixel(glm::vec3(0.0f))));
    ASSERT_TRUE(waitUntil([&] { return editor->selectedEntity() == box; }));
    settle();
    const ScreenImage before = grab("editor_selected");

    // Grab the X arrow at 70 % of its drawn length and drag it 100 px along itself.
    const ilx::gizmo::Viewport vp = viewport();
    const glm::mat4 viewMatrix = camera().getView(), projection = camera().getProjection();
    // The clip-space w of the origin is its depth in front of the camera, which sets how many
    // metres one pixel spans there.
    const float depth = (camera().getViewProjection() * glm::vec4(0, 0, 0, 1)).w;
    // Converts the handle's pixel length to metres at that depth. With depth 5, projection[1][1] 2
    // and a 500 px view, one pixel spans 2 × 5 / (2 × 500) = 0.01 m, so a 100 px handle is 1 m
    // long.
    const float lengthM = ilx::gizmo::Gizmo::kHandleLengthPx * 2.0f * depth / (projection[1][1] * vp.size.y);
    const glm::vec2 originPx = viewPixel(glm::vec3(0.0f));
    const glm::vec2 grabPx = viewPixel(glm::vec3(0.7f * lengthM, 0.0f, 0.0f));
    const glm::vec2 direction = glm::normalize(grabPx - originPx);
    // The release point is 100 px further along the arrow's on-screen direction from the grab
    // point.
    const glm::vec2 releasePx = grabPx + direction * 100.0f;
    const ScreenPoint grabAt = screenPoint(grabPx), releaseAt = screenPoint(releasePx);
    driver.drag(grabAt, releaseAt, 10, 40);
    settle();
    // Where the rays through the (whole-pixel) grab and release points meet the X axis.
    const ScreenPoint origin = driver.windowOrigin(editor->getNativeWindowHandle());
    const auto rayAt = [&](ScreenPoint p) {
        return *ilx::gizmo::screenRay(viewMatrix, projection, glm::vec2(p.x - origin.x, p.y - origin.y), vp);
    };
    // The expected move is not taken from the 100 px. It is recomputed from the whole screen
    // pixels actually pressed and released, projected onto the X axis, and compared within 2 mm.
    const float grabbedM = *ilx::gizmo::closestAxisParameter(rayAt(grabAt), glm::vec3(0.0f), glm::vec3(1, 0, 0));
    const float releasedM = *ilx::gizmo::closestAxisParameter(rayAt(releaseAt), glm::vec3(0.0f), glm::vec3(1, 0, 0));
    const glm::vec3 moved = box.getComponent<ilx::Transform>()->getPosition();
    EXPECT_NEAR(moved.x, releasedM - grabbedM, 0.002f);
    EXPECT_NEAR(moved.y, 0.0f, 1e-5f);
    EXPECT_NEAR(moved.z, 0.0f, 1e-5f);
    const ScreenImage after = grab("editor_dragged");
    const ScreenPoint oldCentre = screenPoint(originPx), newCentre = screenPoint(viewPixel(moved));
    // After the drag, the box's colour must appear at its new centre and be gone from the old one,
    // each judged against the old centre's colour before the drag.
    EXPECT_LT(colourDistance(after.at(newCentre.x, newCentre.y), before.at(oldCentre.x, oldCentre.y)), 30);
    EXPECT_GT(colourDistance(after.at(oldCentre.x, oldCentre.y), before.at(oldCentre.x, oldCentre.y)), 30);

    // Beyond the ground's field the selection stays; on empty ground it goes.
    driver.click(screenPoint(viewPixel(glm::vec3(0.0f, 0.0f, -30.0f))));
    settle();
    EXPECT_EQ(editor->selectedEntity(), box);
    // At (-1, 0, 1) the click hits bare ground, away from the box moved along +X, and clears the
    // selection.
    driver.click(screenPoint(viewPixel(glm::vec3(-1.0f, 0.0f, 1.0f))));
    EXPECT_TRUE(waitUntil([&] { return !editor->selectedEntity().isValid(); }));
}

// Needs: lit meshes (a box seen face-on).
TEST_F(EditorViewGui, AResizeKeepsABoxSquare) {
    addBox("square", glm::vec3(0.0f, 1.0f, 0.0f), 0.3f);
    // With the controller cleared, the camera is posed by hand 3 m in front of the box at its
    // height, so the box is seen face-on.
    editor->cameraController = nullptr;
    ilx::Transform* cameraTransform = editor->getMainCamera().getComponent<ilx::Transform>();
    cameraTransform->setPosition(glm::vec3(0.0f, 1.0f, 3.0f));
    cameraTransform->lookAt(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // 600 by 640 makes the view taller than it is wide, where the start size was wider. The wait
    // holds until the framebuffer has followed the container.
    window->resize(600, 640);
    const QWidget* container = view->findChild<QWidget*>("engineContainer");
    ASSERT_TRUE(waitUntil([&] {
        const ilx::Extent2D size = editor->getFramebufferSize();
        return static_cast<int>(size.width) == container->width() && static_cast<int>(size.height) == container->height();
    }));
    settle();
    const ilx::Extent2D size = editor->getFramebufferSize();
    EXPECT_FLOAT_EQ(camera().getAspect(), static_cast<float>(size.width) / static_cast<float>(size.height));
    const ScreenImage image = grab("editor_resized");
    // The box's extent through its centre, across and down.
    const ScreenPoint centre = screenPoint(viewPixel(glm::vec3(0.0f, 1.0f, 0.3f)));
    const std::uint8_t* inside = image.at(centre.x, centre.y);
    // Counts neighbouring pixels in one direction that stay within 20 of the centre colour,
    // stopping at the screen edge.
    const auto run = [&](int dx, int dy) {
        int n = 0;
        while (image.contains(centre.x + dx * (n + 1), centre.y + dy * (n + 1)) &&
               colourDistance(image.at(centre.x + dx * (n + 1), centre.y + dy * (n + 1)), inside) < 20)
            ++n;
        return n;
    };
    // The centre pixel is left out of both sums, so width and height are counted alike. Below 3 px
    // of difference, the face is drawn square.
    const int width = run(1, 0) + run(-1, 0), height = run(0, 1) + run(0, -1);
    EXPECT_GT(width, 20);
    EXPECT_NEAR(width, height, 3);
}

// A copy of the bundled humanoid's project, since opening rewrites its "retarget.json".
std::filesystem::path copyDemoProject() {
    // The folder is keyed by process id, so runs of this binary at the same time do not share a
    // copy.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vornix_editor_gui_" + std::to_string(::getpid())) / "vornix_demo_humanoid";
    // Removed first so each test starts from the bundled files; copying onto leftover files would
    // throw.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder.parent_path());
    std::filesystem::copy(VORNIX_DEMO_ROBOT_DIR, folder, std::filesystem::copy_options::recursive);
    return folder;
}

// Snapshot of URDF joint name to angle. Entities without a RobotJoint are skipped, and the maps
// are compared exactly to detect motion.
std::map<std::string, float> jointAngles(RobotEditor& editor) {
    std::map<std::string, float> angles;
    for (const auto& [name, entity] : editor.robotScene().jointByUrdfName)
        if (const RobotJoint* joint = entity.getComponent<RobotJoint>()) angles[name] = joint->angleRad;
    return angles;
}

// Needs: the replay server and the mocap link on 127.0.0.1.
TEST_F(EditorViewGui, TheRobotFollowsTheReplayClipKeepsItsPoseAfterDisconnectAndItsRootCanBePicked) {
    const std::filesystem::path project = copyDemoProject();
    ASSERT_TRUE(editor->project().openProject(project / "project.json")) << editor->project().lastError();
    ASSERT_TRUE(editor->robotRootEntity().isValid());
    ASSERT_FALSE(editor->robotScene().jointByUrdfName.empty());
    settle(6);

    // Serves calm.bvh on its own TCP port, which the settings below point the mocap link at.
    test::ReplayProcess replay(VORNIX_REPLAY_PATH, {std::string(VORNIX_CLIPS_DIR) + "/calm.bvh", "--quiet"});
    ASSERT_TRUE(replay.started()) << replay.error();
    editor->settings().useTCP = true;
    editor->settings().serverIP = "127.0.0.1";
    editor->settings().tcpPort = replay.tcpPort();
    editor->mocapManager().connect(oru::mocapConnectionOptions(editor->settings()));
    // The clip moves the joints: two samples a while apart differ.
    const auto rest = jointAngles(*editor);
    // The failure message lists each stage's count, from avatar updates to scene joints, to show
    // where the chain stopped.
    ASSERT_TRUE(waitUntil([&] { return jointAngles(*editor) != rest; }, 15000))
        << "avatar updates " << editor->mocapManager().updateCount() << ", solved joints "
        << editor->robot().activeJointPositions().size() << ", listed joints " << editor->robot().config().urdfJointNames.size()
        << ", scene joints " << editor->robotScene().jointByUrdfName.size() << ", connected " << editor->mocapManager().connected();
    const auto first = jointAngles(*editor);
    // A second change shows the pose keeps following the clip rather than moving once.
    ASSERT_TRUE(waitUntil([&] { return jointAngles(*editor) != first; }, 5000));
    for (const auto& [name, angle] : jointAngles(*editor)) EXPECT_TRUE(std::isfinite(angle)) << name;
    grab("editor_robot_following");

    editor->mocapManager().disconnect();
    settle();
    // Sampled after a few frames, so any last update has been applied; ten more frames must change
    // neither the joints nor the root.
    const auto kept = jointAngles(*editor);
    const glm::vec3 rootAt = editor->robotScene().robotTrans.getComponent<ilx::Transform>()->getPosition();
    settle(10);
    EXPECT_EQ(jointAngles(*editor), kept);
    EXPECT_EQ(editor->robotScene().robotTrans.getComponent<ilx::Transform>()->getPosition(), rootAt);

    // The root carries the picking circle at the origin.
    editor->setSelectedEntity({});
    driver.click(screenPoint(viewPixel(glm::vec3(0.1f, 0.0f, 0.1f))));
    EXPECT_TRUE(waitUntil([&] { return editor->selectedEntity() == editor->robotRootEntity(); }));
    editor->clearRobot();
    settle();
    // Clearing the robot must also drop a selection that pointed into it.
    EXPECT_FALSE(editor->selectedEntity().isValid());
    std::filesystem::remove_all(project.parent_path());
}

// Needs: the replay server and the mocap link on 127.0.0.1.
TEST_F(EditorViewGui, AServerThatGoesAwayClosesTheLinkWithAnErrorBoxWhileFramesGoOn) {
    test::ReplayProcess replay(VORNIX_REPLAY_PATH, {std::string(VORNIX_CLIPS_DIR) + "/calm.bvh", "--quiet"});
    ASSERT_TRUE(replay.started()) << replay.error();
    editor->settings().useTCP = true;
    editor->settings().serverIP = "127.0.0.1";
    editor->settings().tcpPort = replay.tcpPort();
    editor->mocapManager().connect(oru::mocapConnectionOptions(editor->settings()));
    // More than five updates show the link is live before the server is killed.
    ASSERT_TRUE(waitUntil([&] { return editor->mocapManager().updateCount() > 5; }));

    // The box is answered from the timer, since it runs its own event loop; it stays open a
    // while to see frames drawn meanwhile.
    QStringList boxes;
    std::uint64_t framesWhenShown = 0, framesWhenClosed = 0;
    std::chrono::steady_clock::time_point shownAt;
    QTimer answerer;
    // QMessageBox runs a nested event loop, and this timer still fires inside it. The first tick
    // that sees the box records its text and the frame count; once 400 ms have passed, a later
    // tick records frames again and accepts it.
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        // A zero count works as "not yet seen" because SetUp already waited for three frames.
        if (framesWhenShown == 0) {
            boxes << box->windowTitle() + ": " + box->text();
            framesWhenShown = editor->getRenderedFrameCount();
            shownAt = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - shownAt > std::chrono::milliseconds(400)) {
            framesWhenClosed = editor->getRenderedFrameCount();
            box->accept();
        }
    });
    answerer.start(20);
    replay.kill();
    ASSERT_TRUE(waitUntil([&] { return framesWhenClosed > 0; }, 15000)) << boxes.join("|").toStdString();
    ASSERT_EQ(boxes.size(), 1);
    // The title must be "Error" and the text must start with "Mocap connection closed".
    EXPECT_TRUE(boxes.front().startsWith("Error: Mocap connection closed")) << boxes.front().toStdString();
    // Frames must have gone on being drawn while the box was open.
    EXPECT_GT(framesWhenClosed, framesWhenShown);
    EXPECT_FALSE(editor->mocapManager().connected());
    ASSERT_FALSE(editor->calibrationMessages().empty());
    // rfind at position 0 is a prefix test: the newest calibration message must start with the
    // same text.
    EXPECT_EQ(editor->calibrationMessages().back().rfind("Mocap connection closed", 0), 0u);
    EXPECT_TRUE(window->isVisible());
    settle();
    vornix::guitest::runEventLoopFor(200);
    // After more frames and events, still only one box.
    EXPECT_EQ(boxes.size(), 1);  // logged and shown once
}

// The ticker waits for the next frame or fixed step: about 90 frames and 33 steps a second
// (a shot at the whole millisecond before a frame and one when it is due), never a timer
// repeated at 0 ms until one is due. Cheap frames make such a spin show.
TEST_F(EditorViewGui, TheTickerWaitsForTheNextFrameInsteadOfSpinning) {
    // No render features and no metrics overlay keep frames cheap, so a spinning ticker would show
    // in the shot count.
    editor->getRenderSettings().renderFeatures = 0;
    editor->showMetricsOverlay = false;
    const unsigned long long shotsBefore = ticker.shots();
    const std::uint64_t framesBefore = editor->getRenderedFrameCount();
    vornix::guitest::runEventLoopFor(1000);
    const unsigned long long shots = ticker.shots() - shotsBefore;
    EXPECT_GT(editor->getRenderedFrameCount(), framesBefore);
    // About 90 frames and 33 steps, two shots each, come to roughly 246 a second; 400 is the
    // ceiling.
    EXPECT_LE(shots, 400u);

    // A delay of 0 means something is due now (the part below a millisecond was slept), so a
    // timer restarted at 0 finds work.
    int zeros = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int sample = 0; sample < 300 && zeros < 5 && std::chrono::steady_clock::now() < until; ++sample) {
        // Event-loop runs of 1 to 4 ms vary where in the frame each sample falls.
        vornix::guitest::runEventLoopFor(1 + sample % 4);
        const int delayMs = engineTickDelayMs();
        ASSERT_GE(delayMs, 0);
        // Only zero delays are checked; the loop ends after 300 samples, 5 zeros or 5 s.
        if (delayMs != 0) continue;
        ++zeros;
        EXPECT_EQ(ilx::App::timeUntilAnyDueNs(), 0) << "sample " << sample;
    }
    EXPECT_GT(zeros, 0);
}

// Needs: the replay server and the mocap link on 127.0.0.1, the UI frame.
TEST_F(EditorViewGui, TheOverlayPanelsStandApartAndTheRobotPanelMarksAClampedJoint) {
    const std::filesystem::path project = copyDemoProject();
    ASSERT_TRUE(editor->project().openProject(project / "project.json")) << editor->project().lastError();
    // One joint's angle range shrunk to a single value: every step clamps it.
    ASSERT_FALSE(editor->robot().config().retargetJoints.empty());
    // Setting min and max to 0.2 with the limit on makes every solve clamp this joint.
    JointMapping& clamped = editor->robot().config().retargetJoints.front();
    clamped.min = clamped.max = 0.2f;
    clamped.useAngleLimit = true;
    const std::string clampedJoint = clamped.retargetJoint;

    test::ReplayProcess replay(VORNIX_REPLAY_PATH, {std::string(VORNIX_CLIPS_DIR) + "/calm.bvh", "--quiet"});
    ASSERT_TRUE(replay.started()) << replay.error();
    editor->settings().useTCP = true;
    editor->settings().serverIP = "127.0.0.1";
    editor->settings().tcpPort = replay.tcpPort();
    editor->mocapManager().connect(oru::mocapConnectionOptions(editor->settings()));
    // Shows the robot panel, and it is toggled off again before cleanup.
    editor->toggleRobotPanel();
    ASSERT_TRUE(waitUntil([&] { return editor->limitedJoints().count(clampedJoint) == 1; }, 15000));
    ASSERT_TRUE(waitUntil([&] {
        const auto& histories = editor->overlayPanels().histories();
        const auto found = histories.find(clampedJoint);
        // Thirty history samples give the panel something to draw before the layout is checked.
        return found != histories.end() && found->second.size() >= 30;
    }, 10000));
    settle();

    // The three windows lie apart, inside the view.
    const ilx::Extent2D size = editor->getFramebufferSize();
    std::vector<ImRect> rects;
    for (const char* name : {OverlayPanels::kCalibrationWindow, OverlayPanels::kRawJointsWindow, OverlayPanels::kRobotWindow}) {
        const ImGuiWindow* window = ImGui::FindWindowByName(name);
        ASSERT_NE(window, nullptr) << name;
        // A window counts if it was drawn in this frame or the one before.
        EXPECT_TRUE(window->Active || window->WasActive) << name;
        rects.push_back(window->Rect());
        EXPECT_GE(window->Pos.x, 0.0f) << name;
        EXPECT_LE(window->Pos.x + window->Size.x, float(size.width)) << name;
    }
    // Every pair of the three windows is checked, three pairs in all.
    for (std::size_t a = 0; a < rects.size(); ++a)
        for (std::size_t b = a + 1; b < rects.size(); ++b) EXPECT_FALSE(rects[a].Overlaps(rects[b])) << a << " and " << b;
    grab("editor_overlay_panels");

    editor->mocapManager().disconnect();
    editor->toggleRobotPanel();
    settle();
    // Released, the mark runs out after half a second.
    EXPECT_TRUE(waitUntil([&] { return editor->limitedJoints().empty(); }, 3000));
    editor->clearRobot();
    std::filesystem::remove_all(project.parent_path());
}

TEST_F(EditorViewGui, TwoClosesShutTheEditorDownOnce) {
    // The ticker is stopped first so no tick reaches the editor that close shuts down.
    ticker.stop();
    view->close();
    EXPECT_EQ(view->editor(), nullptr);
    QCloseEvent again;
    // A second close event is sent directly, because the widget is already closed; the editor must
    // stay null.
    QApplication::sendEvent(view, &again);
    EXPECT_EQ(view->editor(), nullptr);
}

} // namespace
} // namespace oru

int main(int argc, char** argv) {
    bool listing = false;
    // The flag is looked for before InitGoogleTest, which takes the gtest flags out of argv.
    for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS(); // no display while CTest lists the tests
    // The platform is chosen before QApplication is built, since Qt fixes it at construction.
    oru::RobotEditorView::useXcbPlatform();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
