// The main window with its real 3D view under Xvfb: the robot editor behind the commands, the
// sample robot opened and shown, and a screenshot of the whole screen kept as a PNG.

#include "app/JointTree.h"
#include "app/VornixRobotWindow.h"
#include "app/WindowEditor.h"
#include "editor/RobotEditor.h"
#include "engine/src/core/FileUtil.h"
#include "output/StreamingTestSupport.h"
#include "tests/app/GuiTestSupport.h"
#include "tests/gui/XTestDriver.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace oru {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;
using test::waitUntil;

QString qs(const fs::path& path) {
    return QString::fromStdString(path.string());
}

class MainWindowEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The editor reads "settings.json" beside the executable: ours for the test, the
        // original put back afterwards.
        settingsPath_ = fs::path(QCoreApplication::applicationDirPath().toStdString()) / "settings.json";
        std::error_code code;
        if (fs::exists(settingsPath_, code)) savedSettings_ = ilx::readTextFile(settingsPath_);
        ilx::writeTextFile(settingsPath_, "{\"lastProjectPath\": \"\"}");
        project_ = folder_.path() / "demo";
        fs::copy(VORNIX_DEMO_PROJECT_DIR, project_);
        WindowOptions options;
        options.robotsRoot = qs(folder_.path() / "robots");
        window_ = std::make_unique<VornixRobotWindow>(nullptr, options);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }
    void TearDown() override {
        if (window_) window_->close();
        window_.reset();
        if (savedSettings_) {
            ilx::writeTextFile(settingsPath_, *savedSettings_);
        } else {
            std::error_code code;
            fs::remove(settingsPath_, code);
        }
    }

    test::ModalWatchdog watchdog_;
    test::TemporaryFolder folder_;
    fs::path settingsPath_;
    std::optional<std::string> savedSettings_;
    fs::path project_;
    std::unique_ptr<VornixRobotWindow> window_;
};

TEST_F(MainWindowEditorTest, TheCommandsActOnTheEditorAndTheSampleRobotShows) {
    VornixRobotWindow& window = *window_;
    ASSERT_NE(window.editor(), nullptr);
    RobotEditor* editor = window.robotEditor();
    ASSERT_NE(editor, nullptr);
    for (QAction* action : window.findChildren<QAction*>(QRegularExpression("^action")))
        EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString();

    // Mapping before a robot does nothing.
    test::clickToolBar(window, window.ui.actionJointMapping);
    EXPECT_TRUE(window.jointTree()->isHidden());

    // Each view toggle flips the editor's, from the View menu.
    struct Row {
        QAction* action;
        std::function<bool()> state;
    };
    const Row rows[] = {{window.ui.actionGrid, [&] { return editor->gridShown(); }},
                        {window.ui.actionWireFrame, [&] { return editor->wireframe(); }},
                        {window.ui.actionJoints, [&] { return editor->robotPanelShown(); }}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action->text().toStdString());
        const bool before = row.state();
        test::clickMenu(window, window.ui.menuView, row.action);
        EXPECT_TRUE(waitUntil([&] { return row.state() != before; }, 2000));
        test::clickMenu(window, window.ui.menuView, row.action);
        EXPECT_TRUE(waitUntil([&] { return row.state() == before; }, 2000));
    }

    // The sample robot, opened through File > Open.
    ModalAnswerer answers;
    answers.then([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(qs(project_ / "project.json"));
        QMetaObject::invokeMethod(dialog, "accept");
    });
    test::clickToolBar(window, window.ui.actionOpen);
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }, 20000));
    EXPECT_TRUE(answers.boxes().isEmpty()) << answers.boxes().join("|").toStdString();
    EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor - " + qs(project_ / "project.json"));
    EXPECT_TRUE(window.editor()->robotLoaded());
    test::clickToolBar(window, window.ui.actionJointMapping);
    EXPECT_TRUE(waitUntil([&] { return window.jointTree()->isVisible(); }, 2000));
    window.jointTree()->hide();

    // A few frames, then the whole screen as the X server shows it.
    QTest::qWait(1500);
    vornix::guitest::XTestDriver x;
    ASSERT_TRUE(x.available());
    const vornix::guitest::ScreenImage screen = x.grabScreen();
    ASSERT_GT(screen.width, 0);
    EXPECT_TRUE(vornix::guitest::writePng("screenshots/main_window_sample_robot.png", screen));

    // The menu bar in the palette's window colour; the view drawn by the engine, not the
    // window's background: many distinct colours in its middle.
    const QPoint menu = window.menuBar()->mapToGlobal(QPoint(window.menuBar()->width() - 5, 5));
    const std::uint8_t panel[3] = {53, 53, 53};
    EXPECT_LE(vornix::guitest::colourDistance(screen.at(menu.x(), menu.y()), panel), 12);
    const QWidget* central = window.centralWidget();
    const QPoint topLeft = central->mapToGlobal(QPoint(0, 0));
    int notBackground = 0;
    int samples = 0;
    for (int y = topLeft.y() + central->height() / 4; y < topLeft.y() + 3 * central->height() / 4; y += 7) {
        for (int x = topLeft.x() + central->width() / 4; x < topLeft.x() + 3 * central->width() / 4; x += 7) {
            if (!screen.contains(x, y)) continue;
            ++samples;
            notBackground += vornix::guitest::colourDistance(screen.at(x, y), panel) > 24 ? 1 : 0;
        }
    }
    EXPECT_GT(notBackground, samples * 9 / 10) << notBackground << " of " << samples;
}

// The frame timer waits for the engine's next frame or fixed step (about 90 and 33 a second,
// a shot at the whole millisecond before a frame and one when it is due); a timer restarted
// at 0 ms until a frame is due would fire thousands of times a second. Cheap frames make such
// a spin show.
TEST_F(MainWindowEditorTest, TheFrameTimerWaitsForTheNextFrameInsteadOfSpinning) {
    VornixRobotWindow& window = *window_;
    ASSERT_NE(window.robotEditor(), nullptr);
    window.robotEditor()->getRenderSettings().renderFeatures = 0;
    window.robotEditor()->showMetricsOverlay = false;
    auto* frameTimer = window.findChild<QTimer*>("frameTimer");
    ASSERT_NE(frameTimer, nullptr);
    int shots = 0;
    QObject::connect(frameTimer, &QTimer::timeout, [&] { ++shots; });
    const std::uint64_t framesBefore = window.robotEditor()->getRenderedFrameCount();
    QTest::qWait(1000);
    EXPECT_GT(window.robotEditor()->getRenderedFrameCount(), framesBefore);
    EXPECT_LE(shots, 400);
}

TEST_F(MainWindowEditorTest, ClosingStopsTheEditorOnce) {
    VornixRobotWindow& window = *window_;
    ASSERT_NE(window.robotEditor(), nullptr);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(window.robotEditor()->isRunning());
    EXPECT_TRUE(window.close());  // a second close is harmless
    window_.reset();
}

} // namespace
} // namespace oru
