// The performer's avatar beside the robot and the recorder behind Record and Stop, in the
// editor's view inside a Qt main window on the virtual X server, fed by the replay server.
// Waits are bounded.
#include "app/EngineTicker.h"
#include "app/RobotEditorView.h"
#include "editor/AvatarBone.h"
#include "editor/MocapAvatar.h"
#include "editor/RobotEditor.h"
#include "engine/src/gizmo/GizmoMath.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Transform.h"
#include "mocap/MocapConnectionOptions.h"
#include "output/MotionRecorder.h"
#include "tests/gui/QtWait.h"
#include "tests/gui/XTestDriver.h"
#include "tests/mocap/FakeLumivo.h"
#include "tests/mocap/ReplayProcess.h"
#include "tests/output/StreamingTestSupport.h"

#include <QApplication>
#include <QMainWindow>
#include <QStatusBar>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

namespace oru {
namespace {

namespace fs = std::filesystem;
using vornix::guitest::colourDistance;
using vornix::guitest::ScreenImage;
using vornix::guitest::ScreenPoint;
using vornix::guitest::waitUntil;

// Reads the whole file as bytes; a file that cannot be opened yields an empty string.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Non-recursive, plain suffix match on the file name; sorted so the first entry is stable and
// lists can be compared.
std::vector<fs::path> filesEndingWith(const fs::path& folder, const std::string& ending) {
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() >= ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
            found.push_back(entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// An avatar update of the fake performer's pose, as the manager reads one.
AvatarFrameRecord avatarUpdate(test::FakeAvatarPose pose) {
    // Copies each fake joint's local and global rotation and position into the frame slot of its
    // tag and marks that slot present; tags the pose lacks stay absent.
    AvatarFrameRecord frame;
    for (const test::FakeJoint& joint : test::fakeAvatarPose(pose)) {
        frame.joints[joint.tag].localRotation = joint.localRotation;
        frame.joints[joint.tag].localPositionCm = joint.localPositionCm;
        frame.joints[joint.tag].globalRotation = joint.globalRotation;
        frame.joints[joint.tag].globalPositionCm = joint.globalPositionCm;
        frame.present[joint.tag] = true;
    }
    return frame;
}

// True if any calibration message contains part as a substring.
bool hasMessage(const RobotEditor& editor, const std::string& part) {
    for (const std::string& message : editor.calibrationMessages())
        if (message.find(part) != std::string::npos) return true;
    return false;
}

// Runs the editor view inside a real Qt window on an X display driven through XTest, ticked by an
// EngineTicker; each test works on a copy of the demo robot project in a folder named after the
// process id.
class EditorAvatarRecorderGui : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp stops the test, so no test body runs without a display.
        ASSERT_TRUE(driver.available()) << "no X display with the XTest extension";
        window = std::make_unique<QMainWindow>();
        window->setWindowTitle("Avatar and recorder test");
        view = new RobotEditorView(window.get());
        window->setCentralWidget(view);
        window->statusBar()->showMessage("ready");
        window->move(0, 0);
        window->resize(960, 560);
        window->show();
        // A null editor means the view failed to start; initError says why.
        ASSERT_NE(view->editor(), nullptr) << view->initError().toStdString();
        editor = view->editor();
        ticker.start();
        // Waits for three rendered frames and a framebuffer wider than 100 pixels, so later pixel
        // projections use the real view size.
        ASSERT_TRUE(waitUntil([&] { return editor->getRenderedFrameCount() >= 3 && editor->getFramebufferSize().width > 100; }));
        fs::create_directories(project.parent_path());
        fs::copy(VORNIX_DEMO_ROBOT_DIR, project, fs::copy_options::recursive);
    }
    void TearDown() override {
        // The ticker stops before the window, which owns the view and its editor, is destroyed;
        // removal errors are ignored.
        ticker.stop();
        window.reset();
        std::error_code ignored;
        fs::remove_all(project.parent_path(), ignored);
    }

    // Waits until the given number of further frames has been rendered, so a scene change is on
    // screen before pixels are grabbed.
    void settle(int frames = 4) {
        const std::uint64_t target = editor->getRenderedFrameCount() + static_cast<std::uint64_t>(frames);
        EXPECT_TRUE(waitUntil([&] { return editor->getRenderedFrameCount() >= target; }));
    }
    void openProject() {
        ASSERT_TRUE(editor->project().openProject(project / "project.json")) << editor->project().lastError();
        settle();
    }
    void connectReplay() {
        replay = std::make_unique<test::ReplayProcess>(VORNIX_REPLAY_PATH,
                                                       std::vector<std::string>{std::string(VORNIX_CLIPS_DIR) + "/calm.bvh", "--quiet"});
        ASSERT_TRUE(replay->started()) << replay->error();
        editor->settings().useTCP = true;
        editor->settings().serverIP = "127.0.0.1";
        editor->settings().tcpPort = replay->tcpPort();
        editor->mocapManager().connect(mocapConnectionOptions(editor->settings()));
    }
    // The view pixel of a world point.
    ScreenPoint screenPoint(const glm::vec3& world) {
        const ilx::PerspectiveCamera& camera = *editor->getMainCamera().getComponent<ilx::PerspectiveCamera>();
        const ilx::Extent2D size = editor->getFramebufferSize();
        const auto pixel = ilx::gizmo::worldToScreen(camera.getViewProjection(), world,
                                                     {glm::vec2(0.0f), glm::vec2(float(size.width), float(size.height))});
        EXPECT_TRUE(pixel.has_value());
        const ScreenPoint origin = driver.windowOrigin(editor->getNativeWindowHandle());
        const glm::vec2 at = pixel.value_or(glm::vec2(0.0f));
        return {origin.x + static_cast<int>(std::lround(at.x)), origin.y + static_cast<int>(std::lround(at.y))};
    }
    // The test window's pixels of a screen grab.
    ScreenImage windowPart(const ScreenImage& screen) {
        const ScreenPoint origin = driver.windowOrigin(static_cast<unsigned long>(window->winId()));
        return vornix::guitest::crop(screen, origin, window->width(), window->height());
    }
    // Finds the bone's tag by a linear search of kAvatarBoneNames; an unknown name is recorded as
    // a failure and yields the origin so the test can go on.
    glm::vec3 bonePosition(const char* name) {
        for (std::size_t tag = 0; tag < kAvatarBoneNames.size(); ++tag)
            if (kAvatarBoneNames[tag] == name) return editor->avatar().bone(tag).getComponent<ilx::Transform>()->getPosition();
        ADD_FAILURE() << name;
        return glm::vec3(0.0f);
    }

    vornix::guitest::XTestDriver driver;
    std::unique_ptr<QMainWindow> window;
    RobotEditorView* view = nullptr;
    RobotEditor* editor = nullptr;
    EngineTicker ticker;
    std::unique_ptr<test::ReplayProcess> replay;
    const fs::path project = fs::temp_directory_path() / ("vornix_avatar_gui_" + std::to_string(::getpid())) / "vornix_demo_humanoid";
};

// Needs: the avatar model, its materials and the deferred renderer.
TEST_F(EditorAvatarRecorderGui, TheAvatarStandsBesideTheRobotAndItsRaisedLeftHandShows) {
    openProject();
    ASSERT_TRUE(editor->avatar().built());
    const glm::vec3 rootAt = editor->avatar().root().getComponent<ilx::Transform>()->getPosition();
    // The avatar root sits at the fixed position and more than 0.9 m from the robot's root.
    EXPECT_EQ(rootAt, kAvatarRootPositionM);
    EXPECT_GT(glm::distance(rootAt, editor->robotRootEntity().getComponent<ilx::Transform>()->getPosition()), 0.9f);

    // The raised hand's middle: between the hand and its fingers' roots, when raised.
    editor->avatar().pose(avatarUpdate(test::FakeAvatarPose::LeftArmRaised));
    // The midpoint between the hand and the root of its middle finger.
    const glm::vec3 raisedHand = 0.5f * (bonePosition("LeftHand") + bonePosition("LeftInHandMiddle"));
    EXPECT_GT(raisedHand.y, bonePosition("Head").y);
    settle(6);
    const ScreenPoint handPixel = screenPoint(raisedHand);
    const ScreenImage raised = driver.grabScreen();
    EXPECT_TRUE(vornix::guitest::writePng("screenshots/editor_avatar_beside_robot.png", windowPart(raised)));

    editor->avatar().pose(avatarUpdate(test::FakeAvatarPose::Rest));
    const glm::vec3 restHand = 0.5f * (bonePosition("LeftHand") + bonePosition("LeftInHandMiddle"));
    EXPECT_LT(restHand.y, bonePosition("Head").y);
    settle(6);
    const ScreenPoint restHandPixel = screenPoint(restHand);
    const ScreenImage rest = driver.grabScreen();
    EXPECT_TRUE(vornix::guitest::writePng("screenshots/editor_avatar_rest.png", windowPart(rest)));

    // Where the raised hand was, the rest pose shows what lies behind it; the raised hand's
    // pixel has the colour of the hand, as the resting hand shows it.
    const std::uint8_t* raisedColour = raised.at(handPixel.x, handPixel.y);
    const std::uint8_t* behindColour = rest.at(handPixel.x, handPixel.y);
    const std::uint8_t* handColour = rest.at(restHandPixel.x, restHandPixel.y);
    EXPECT_GT(colourDistance(raisedColour, behindColour), 60) << "hand pixel " << handPixel.x << ", " << handPixel.y;
    EXPECT_LT(colourDistance(raisedColour, handColour), colourDistance(raisedColour, behindColour));
    EXPECT_GT(colourDistance(handColour, behindColour), 60);
}

// Needs: the replay server and the mocap link on 127.0.0.1.
TEST_F(EditorAvatarRecorderGui, TheReplayedClipMovesTheAvatarAndRecordAndStopKeepEveryFrameInTheProject) {
    std::string error;
    // Recording is refused while no project is open, with a message mentioning "project".
    EXPECT_FALSE(editor->startRecording(error));
    EXPECT_NE(error.find("project"), std::string::npos) << error;
    openProject();
    // Before any data the figure keeps the model's rest pose.
    const glm::vec3 restHand = bonePosition("LeftHand");
    settle();
    EXPECT_EQ(bonePosition("LeftHand"), restHand);

    // The receiver is bound before connecting so every datagram of the take is caught; if the
    // fixed port is taken the test is skipped rather than failed.
    test::UdpReceiver controller(kRobotControllerPort);
    if (!controller.bound()) GTEST_SKIP() << "127.0.0.1:9870 is in use; the recorder's port is fixed";
    connectReplay();
    // Up to 15 s for more than three mocap updates, then up to 5 s for the avatar's hand to move.
    ASSERT_TRUE(waitUntil([&] { return editor->mocapManager().updateCount() > 3; }, 15000));
    ASSERT_TRUE(waitUntil([&] { return bonePosition("LeftHand") != restHand; }, 5000));

    ASSERT_TRUE(editor->startRecording(error)) << error;
    EXPECT_FALSE(editor->startRecording(error));  // one take at a time
    ASSERT_TRUE(waitUntil([&] { return editor->recorderStatus().frameCount >= 6; }, 10000));
    // With no preview worker streaming, the recorder sends its own datagrams.
    EXPECT_TRUE(editor->recorderStatus().sendingDatagrams);
    editor->stopRecording();
    // The status right after Stop gives the frame count that the files, the message and the
    // datagrams are checked against.
    const MotionRecorderStatus stopped = editor->recorderStatus();
    EXPECT_FALSE(stopped.recording);
    editor->stopRecording();  // a second Stop does nothing
    // Saving the take is reported asynchronously, so the test waits for its message.
    ASSERT_TRUE(waitUntil([&] { return hasMessage(*editor, "Take saved: "); }, 10000));

    const std::vector<fs::path> jsons = filesEndingWith(project, ".json");
    const std::vector<fs::path> csvs = filesEndingWith(project, ".csv");
    EXPECT_TRUE(filesEndingWith(project, ".part").empty());
    ASSERT_EQ(csvs.size(), 1u);
    // The take's JSON has the CSV's name with a .json extension, and the message names both files.
    const fs::path json = fs::path(csvs[0]).replace_extension(".json");
    ASSERT_TRUE(std::find(jsons.begin(), jsons.end(), json) != jsons.end());
    EXPECT_TRUE(hasMessage(*editor, json.filename().string() + ", " + csvs[0].filename().string()));
    const nlohmann::json take = nlohmann::json::parse(readFile(json));
    ASSERT_EQ(take["frames"].size(), stopped.frameCount);
    const std::string csv = readFile(csvs[0]);
    // The CSV holds one newline more than the number of frames.
    EXPECT_EQ(static_cast<std::uint64_t>(std::count(csv.begin(), csv.end(), '\n')), stopped.frameCount + 1);
    EXPECT_TRUE(hasMessage(*editor, "(" + std::to_string(stopped.frameCount) + " frames)"));

    // Every frame also went out, indented, to the controller's port.
    std::uint64_t indented = 0;
    // Counts the datagrams carrying indented JSON, a newline followed by four spaces and a quote;
    // there must be one per recorded frame.
    for (const test::Datagram& datagram : controller.receiveFor(std::chrono::milliseconds(300)))
        indented += datagram.payload.find("\n    \"") != std::string::npos;
    EXPECT_EQ(indented, stopped.frameCount);
}

// Needs: the replay server; the streaming worker on 127.0.0.1:9870.
TEST_F(EditorAvatarRecorderGui, WhileTheWorkerStreamsATakeSendsNothingAndTheStreamGoesOnThroughRecordAndStop) {
    // While the preview worker streams, a take records without sending, and the worker keeps
    // streaming through Record and Stop.
    openProject();
    test::UdpReceiver controller(kRobotControllerPort);
    if (!controller.bound()) GTEST_SKIP() << "127.0.0.1:9870 is in use; the worker's port is fixed";
    connectReplay();
    std::string error;
    ASSERT_TRUE(editor->previewWorker().start(mocapConnectionOptions(editor->settings()), project / "retarget.json", error)) << error;
    ASSERT_TRUE(waitUntil([&] { return editor->previewWorker().status().framesSent > 5; }, 15000));
    ASSERT_TRUE(editor->startRecording(error)) << error;
    ASSERT_TRUE(waitUntil([&] { return editor->recorderStatus().frameCount >= 4; }, 10000));
    EXPECT_FALSE(editor->recorderStatus().sendingDatagrams);
    // Baseline for showing that the stream goes on after Stop.
    const std::uint64_t sentBeforeStop = editor->previewWorker().status().framesSent;
    editor->stopRecording();
    ASSERT_TRUE(waitUntil([&] { return editor->previewWorker().status().framesSent > sentBeforeStop + 5; }, 5000));
    EXPECT_TRUE(editor->previewWorker().running());
    const std::vector<test::Datagram> datagrams = controller.receiveFor(std::chrono::milliseconds(200));
    ASSERT_FALSE(datagrams.empty());
    // Only single-line records may reach the port, so none of the recorder's indented records went
    // out.
    for (const test::Datagram& datagram : datagrams) EXPECT_EQ(datagram.payload.find('\n'), std::string::npos) << "an indented record went out";
    // The worker is stopped and joined before waiting for the take's save message.
    editor->previewWorker().stop();
    editor->previewWorker().wait();
    ASSERT_TRUE(waitUntil([&] { return hasMessage(*editor, "Take saved: "); }, 10000));
}

// A take a crash left as part files becomes files when the project opens, and the user is told.
TEST_F(EditorAvatarRecorderGui, OpeningAProjectRecoversTakePartsAndSavesARunningTake) {
    // Parts of a live take (copies: the live recorder keeps its own locked), as a kill leaves them.
    {
        // A separate recorder writes three frames into a scratch folder; its two part files are
        // copied into the project while it is still recording, leaving parts the way a killed
        // process would, and then it is stopped.
        const fs::path scratch = project.parent_path() / "scratch";
        fs::create_directories(scratch);
        MotionRecorder recorder;
        recorder.setSendDatagrams(false);
        std::string error;
        ASSERT_TRUE(recorder.start(scratch, error)) << error;
        for (int frame = 0; frame < 3; ++frame) recorder.capture(editor->robot());
        for (const fs::path& part : filesEndingWith(scratch, ".part")) fs::copy_file(part, project / part.filename());
        recorder.stop();
    }
    ASSERT_EQ(filesEndingWith(project, ".part").size(), 2u);
    openProject();
    EXPECT_TRUE(filesEndingWith(project, ".part").empty());
    ASSERT_EQ(filesEndingWith(project, ".csv").size(), 1u);
    // The recovered take's JSON, named after the recovered CSV, holds the three captured frames.
    const nlohmann::json recovered = nlohmann::json::parse(readFile(fs::path(filesEndingWith(project, ".csv")[0]).replace_extension(".json")));
    EXPECT_EQ(recovered["frames"].size(), 3u);
    EXPECT_TRUE(hasMessage(*editor, "Recovered an interrupted take: ")) << editor->calibrationMessages().size();
    EXPECT_TRUE(hasMessage(*editor, "(3 frames)"));

    // Opening another project (here: the same one again) saves the take running in it.
    std::string error;
    // A take started now must be saved when the project is opened again, leaving no part files.
    ASSERT_TRUE(editor->startRecording(error)) << error;
    ASSERT_TRUE(editor->recorderStatus().recording);
    openProject();
    EXPECT_FALSE(editor->recorderStatus().recording);
    EXPECT_TRUE(hasMessage(*editor, "Take saved: ")) << editor->calibrationMessages().back();
    EXPECT_TRUE(filesEndingWith(project, ".part").empty());
    EXPECT_EQ(filesEndingWith(project, ".json").size(), 4u);  // project, retarget and two takes
}

} // namespace
} // namespace oru

int main(int argc, char** argv) {
    bool listing = false;
    // The listing flag is noted before InitGoogleTest strips gtest flags from argv.
    for (int i = 1; i < argc; ++i) listing |= std::strcmp(argv[i], "--gtest_list_tests") == 0;
    ::testing::InitGoogleTest(&argc, argv);
    if (listing) return RUN_ALL_TESTS(); // no display while CTest lists the tests
    // The xcb platform is chosen before the QApplication is constructed.
    oru::RobotEditorView::useXcbPlatform();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
