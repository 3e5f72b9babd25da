// The main window under Xvfb, driven as a user would: clicks on menus and tool bar buttons,
// typing into the dialogs. The window's editor here is the core one (settings, mocap manager,
// streaming worker) with its files in a temporary folder and its stream going to a receiver of
// the test; mocap servers are the replay server as a child process.

#include "app/CoreWindowEditor.h"
#include "app/JointTree.h"
#include "app/MocapSettingsDlg.h"
#include "app/NewProjDlg.h"
#include "app/SlotGuard.h"
#include "app/VornixRobotWindow.h"
#include "engine/src/core/FileUtil.h"
#include "mocap/MocapManager.h"
#include "mocap/FakeLumivo.h"
#include "mocap/ReplayProcess.h"
#include "output/PreviewWorker.h"
#include "output/StreamingTestSupport.h"
#include "tests/app/GuiTestSupport.h"

#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStatusBar>
#include <QScreen>
#include <QToolTip>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace oru {
namespace {

namespace fs = std::filesystem;
using test::ModalAnswerer;
using test::SteadyClock;
using test::waitUntil;
using namespace std::chrono_literals;

// Paths reach Qt through their native narrow string, so the text compared against window titles,
// recent-project entries and file fields is exactly what std::filesystem prints for the same path.
QString qs(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Reads the whole file so the settings tests can compare it byte for byte before and after a
// dialog, and the import test can check that project.json was not rewritten.
std::string fileBytes(const fs::path& path) {
    return ilx::readTextFile(path);
}

// Counts the entries of /proc/self/task, one per thread of this process on Linux; the closing test
// compares the count taken before streaming with the count after the window is gone.
int threadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/task")) ++count;
    return count;
}

// Chooses `path` in a Qt file dialog, as typed into its file name field.
ModalAnswerer::Handler chooseFile(const fs::path& path) {
    // The path is captured by value because the handler runs later, when the dialog opens after
    // chooseFile has already returned.
    return [path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        // A fatal assertion inside the handler only returns from the handler; the class name shows
        // which modal came up instead of the file dialog.
        ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
        // The name field is looked up by its object name, which exists in Qt's widget-based file
        // dialog; without it the assertion fails rather than typing anywhere.
        auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(nameField, nullptr);
        nameField->setText(qs(path));
        // Invoking accept does what the dialog's Open button does: the dialog checks the typed
        // name and closes only if it takes it, which is why visibility is tested next.
        QMetaObject::invokeMethod(dialog, "accept");
        if (dialog->isVisible()) dialog->reject();  // refused the name: the test sees no change
    };
}

// Each test creates its window itself through openWindow, so it can write settings.json or build a
// custom view first; TearDown closes before destroying so the window's close handling runs on a
// complete window.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears whatever an earlier test stored in the application's QSettings, so that state
        // cannot carry over into this test.
        QSettings().clear();
        // The streaming options take the receiver's port, so a receiver that could not bind would
        // make every stream test meaningless; the fixture stops here.
        ASSERT_TRUE(receiver_.bound());
        // The editor is given this folder as its application directory and keeps settings.json in
        // it, so it must exist before openWindow creates the editor.
        fs::create_directories(applicationDirectory());
        // A copy of the demo project, which the tests may change.
        demoProject_ = folder_.path() / "projects" / "demo";
        // The target already exists, so fs::copy fills it; tests that break retarget.json or
        // project.json change only this copy, never VORNIX_DEMO_PROJECT_DIR.
        fs::create_directories(demoProject_);
        fs::copy(VORNIX_DEMO_PROJECT_DIR, demoProject_);
    }

    void TearDown() override {
        // Tests that already closed and reset the window skip both steps, since window_ is then
        // empty.
        if (window_) window_->close();
        window_.reset();
    }

    // The temporary folder holds bin/settings.json for the editor, robots/ as the import target,
    // and projects/demo as the editable sample project.
    fs::path applicationDirectory() const { return folder_.path() / "bin"; }
    fs::path settingsPath() const { return applicationDirectory() / "settings.json"; }
    fs::path robotsRoot() const { return folder_.path() / "robots"; }

    // Builds the window with a plain QLabel in place of the 3D view and a CoreWindowEditor that
    // reads its settings from applicationDirectory() and streams to receiver_; settings.json must
    // be written before this call, since the editor reads it when created.
    VornixRobotWindow& openWindow() {
        WindowOptions options;
        options.robotsRoot = qs(robotsRoot());
        // The lambda captures the fixture, which outlives the window because window_ is a fixture
        // member reset in TearDown.
        options.createView = [this](QWidget* parent) {
            EditorView view;
            view.widget = new QLabel(parent);
            PreviewWorkerOptions streaming;
            streaming.destinationPort = receiver_.port();
            view.editor = std::make_unique<CoreWindowEditor>(applicationDirectory(), streaming);
            return view;
        };
        window_ = std::make_unique<VornixRobotWindow>(nullptr, options);
        // EXPECT rather than ASSERT, because a fatal assertion needs a void function and this one
        // returns the window.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        return *window_;
    }

    // Dereferences without a check: valid only between openWindow and the reset of window_.
    WindowEditor& editor() { return *window_->editor(); }
    // Both status labels are found by object name each time, so the text is the label's current
    // one, not a copy.
    QString mocapStatus() { return window_->findChild<QLabel*>("mocapStatus")->text(); }
    QString streamStatus() { return window_->findChild<QLabel*>("streamStatus")->text(); }

    void writeSettings(const std::string& text) { ilx::writeTextFile(settingsPath(), text); }
    // Changes only the editor's settings in memory, nothing is written to settings.json; whichever
    // protocol is chosen, `port` goes into tcpPort, and udpPort gets a port that test::closedPort
    // picked for datagrams.
    void useServer(int port, bool tcp = true) {
        AppSettings& settings = editor().settings();
        settings.useTCP = tcp;
        settings.serverIP = "127.0.0.1";
        settings.tcpPort = port;
        settings.udpPort = test::closedPort(SOCK_DGRAM);
    }

    // Opens the demo project through File > Open.
    void openDemoProject() {
        // The answer is registered before the click, because the click returns only after the
        // modal flow has run.
        ModalAnswerer answers;
        answers.then(chooseFile(demoProject_ / "project.json"));
        test::clickToolBar(*window_, window_->ui.actionOpen);
        // Waiting also for no active modal means any box the open raised has closed too before the
        // folder is checked; callers wrap the helper in ASSERT_NO_FATAL_FAILURE so a failure here
        // stops the test.
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(editor().projectFolder(), demoProject_);
    }

    bool streaming() {
        // True only in the Streaming state, so a worker still starting or already stopping counts
        // as not streaming.
        return editor().previewWorker().status().state == PreviewState::Streaming;
    }

    test::ModalWatchdog watchdog_;
    test::TemporaryFolder folder_;
    test::UdpReceiver receiver_;
    fs::path demoProject_;
    std::unique_ptr<VornixRobotWindow> window_;
};

// ---- the UI record ----

TEST_F(MainWindowTest, ActionsStandWhereTheTableSays) {
    // Each row gives the action's object name, text, menu placement and tool bar button; the table
    // has sixteen rows, matching the count checked below.
    VornixRobotWindow& window = openWindow();
    struct Row {
        const char* name;
        const char* text;
        const char* menu;    // null: in no menu
        int menuPosition;    // 1-based among the menu's actions, separators not counted
        int separatorsBefore;
        int toolBarPosition; // 1-based among the buttons; 0: not on the tool bar
    };
    const Row rows[] = {
        {"actionImport", "Import URDF", "menuFile", 1, 0, 1},
        {"actionOpen", "Open", "menuFile", 2, 0, 2},
        {"actionExit", "Exit", "menuFile", 3, 1, 0},
        {"actionJointMapping", "Mapping", "menuEdit", 1, 0, 3},
        {"actionPlay", "Simulate", "menuEdit", 2, 1, 9},
        {"actionConnect", "Connect", "menuEdit", 3, 1, 4},
        {"actionDisconnect", "Disconnect", "menuEdit", 4, 0, 5},
        {"actionFastA", "FastA", "menuEdit", 5, 2, 8},
        {"actionCalibrate", "Calibrate", nullptr, 0, 0, 6},
        {"actionCapture", "Capture", nullptr, 0, 0, 7},
        {"actionWireFrame", "WireFrame", "menuView", 1, 0, 0},
        {"actionGrid", "Grid", "menuView", 2, 0, 0},
        {"actionJoints", "Output", "menuView", 3, 0, 0},
        {"actionBoneList", "BoneList", "menuView", 4, 0, 0},
        {"actionSettings", "Settings", "menuHelp", 1, 0, 0},
        {"actionAbout", "About", "menuHelp", 2, 1, 0},
    };
    // An exact count of sixteen means no action whose object name starts with "action" exists
    // outside the table.
    EXPECT_EQ(window.findChildren<QAction*>(QRegularExpression("^action")).size(), 16);
    QToolBar* toolBar = window.findChild<QToolBar*>("mainToolBar");
    QList<QAction*> buttons;
    // Separators are left out so positions count buttons only; an action not on the tool bar has
    // indexOf -1, and -1 + 1 = 0 matches the table's "not on the tool bar", while FastA at index 7
    // gives 8.
    for (QAction* action : toolBar->actions())
        if (!action->isSeparator()) buttons << action;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto* action = window.findChild<QAction*>(row.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), row.text);
        EXPECT_FALSE(action->isCheckable());
        EXPECT_EQ(buttons.indexOf(action) + 1, row.toolBarPosition);
        if (row.menu == nullptr) {
            // Every QMenu under the menu bar is searched, including the Recent projects submenu,
            // so a menuless action cannot hide in any of them.
            for (QMenu* menu : window.menuBar()->findChildren<QMenu*>()) EXPECT_FALSE(menu->actions().contains(action));
            continue;
        }
        auto* menu = window.findChild<QMenu*>(row.menu);
        ASSERT_NE(menu, nullptr);
        // Separators are counted since the previous plain action and reset after each one that is
        // not the target; for Simulate in Edit: Mapping gives position 1 and resets, one
        // separator, then Simulate stops at position 2 with separators 1.
        int position = 0;
        int separators = 0;
        for (QAction* item : menu->actions()) {
            if (item->isSeparator()) {
                ++separators;
                continue;
            }
            // Submenu entries neither count as positions nor reset the separator count, so they
            // are invisible to the table.
            if (item->menu() != nullptr) continue;  // File > Recent projects
            ++position;
            if (item == action) break;
            separators = 0;
        }
        // An action missing from its menu leaves position at the menu's action count, which
        // differs from the table and fails here.
        EXPECT_EQ(position, row.menuPosition);
        EXPECT_EQ(separators, row.separatorsBefore);
    }
    // A separator before Connect on the tool bar.
    const QList<QAction*> all = toolBar->actions();
    // Unlike `buttons`, the full action list keeps separators, so the entry just before Connect
    // can be checked.
    EXPECT_TRUE(all.at(all.indexOf(window.ui.actionConnect) - 1)->isSeparator());

    QStringList menus;
    for (QAction* action : window.menuBar()->actions()) menus << action->text();
    EXPECT_EQ(menus, (QStringList{"File", "Edit", "View", "Help"}));
    EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor");
    EXPECT_EQ(window.toolBarArea(toolBar), Qt::TopToolBarArea);
    EXPECT_NE(window.findChild<QStatusBar*>("statusBar"), nullptr);
    EXPECT_EQ(window.ui.actionImport->shortcut(), QKeySequence("Ctrl+I"));
    EXPECT_EQ(window.ui.actionOpen->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(window.ui.actionExit->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_TRUE(window.jointTree()->isHidden());
    EXPECT_EQ(window.jointTree()->objectName(), "JointTreeClass");
}

// Without a 3D scene the commands that need one are off; the others each show their effect.
TEST_F(MainWindowTest, EachCommandShowsItsEffect) {
    // The QLabel standing in for the view has no 3D scene, so the mapping and view commands must
    // be disabled.
    VornixRobotWindow& window = openWindow();
    for (QAction* action : {window.ui.actionJointMapping, window.ui.actionGrid,
                            window.ui.actionWireFrame, window.ui.actionJoints, window.ui.actionBoneList}) {
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }

    struct Row {
        QAction* action;
        QMenu* menu;  // null: clicked on the tool bar
        QString modalTitle;  // the dialog the click opens; empty: none
    };
    // Each row names where the click happens and the title of the dialog it must open; Simulate
    // without a project raises an error box titled "Error".
    const Row rows[] = {
        {window.ui.actionAbout, window.ui.menuHelp, "About"},
        {window.ui.actionSettings, window.ui.menuHelp, "Mocap Settings"},
        {window.ui.actionOpen, window.ui.menuFile, "Open Project"},
        {window.ui.actionPlay, nullptr, "Error"},  // no project open
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action->objectName().toStdString());
        ModalAnswerer answers;
        QString title;
        // Records the title, presses OK, and rejects the modal if OK did not close it, as with the
        // file dialog whose name field is empty.
        answers.then([&](QWidget* modal) {
            title = modal->windowTitle();
            test::pressOk()(modal);
            if (modal->isVisible()) test::reject()(modal);
        });
        if (row.menu != nullptr) {
            test::clickMenu(window, row.menu, row.action);
        } else {
            test::clickToolBar(window, row.action);
        }
        // Waits until the single handler has run, then checks which dialog came by its title.
        EXPECT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(title, row.modalTitle);
        if (row.action == window.ui.actionAbout) {
            ASSERT_EQ(answers.boxes().size(), 1);
            EXPECT_TRUE(answers.boxes().front().contains("Vornix Robot Editor"));
            EXPECT_TRUE(answers.boxes().front().contains("Version " VORNIX_VERSION_TEXT));
        }
        // The result is ignored; the wait keeps a closing modal from being caught by the next
        // row's answerer.
        waitUntil([] { return QApplication::activeModalWidget() == nullptr; });
    }

    // FastA and Calibrate without a connection: the countdown message, then nothing queued.
    test::clickToolBar(window, window.ui.actionFastA);
    // The countdown message is set synchronously by the click, so it is read right away.
    EXPECT_EQ(window.statusBar()->currentMessage(), "Ready to Fast A!");
    test::clickToolBar(window, window.ui.actionCalibrate);
    test::clickToolBar(window, window.ui.actionCapture);
    // Calibrate and Capture without a mocap link queue nothing, so calibrating stays false even
    // after both clicks.
    EXPECT_FALSE(editor().mocapManager().calibrating());

    // Connect with an empty server address only disconnects.
    editor().settings().serverIP.clear();
    test::clickToolBar(window, window.ui.actionConnect);
    EXPECT_FALSE(window.connecting());
    EXPECT_EQ(mocapStatus(), "Mocap: not connected");

    // Exit closes the window.
    test::clickMenu(window, window.ui.menuFile, window.ui.actionExit);
    // Exit only hides the window here; TearDown still closes and destroys it.
    EXPECT_TRUE(waitUntil([&] { return !window.isVisible(); }));
}

// ---- the settings dialog ----

class SettingsDialogTest : public MainWindowTest {
protected:
    // A handler that lets `fill` work on the settings dialog.
    static ModalAnswerer::Handler settingsDialog(std::function<void(MocapSettingsDlg&)> fill) {
        // The fill function is captured by value since the handler runs after this call returns;
        // the cast makes a different modal fail the test instead of being filled.
        return [fill](QWidget* modal) {
            auto* dialog = qobject_cast<MocapSettingsDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            fill(*dialog);
        };
    }
    // Help > Settings; the answers must be lined up before, since the click returns only when
    // the flow has ended.
    void clickSettings() { test::clickMenu(*window_, window_->ui.menuHelp, window_->ui.actionSettings); }
    // Select-all then Delete clears the field through key events and keyClicks types the text, so
    // the field receives the input as a user's typing would.
    static void type(QLineEdit* field, const QString& text) {
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
    static void press(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }
    // Settled means every registered handler ran and no modal is still open, so the whole settings
    // flow is over before the file is read.
    bool settled(const ModalAnswerer& answers) {
        return waitUntil([&] { return answers.allAnswered() && QApplication::activeModalWidget() == nullptr; });
    }
};

TEST_F(SettingsDialogTest, CancelLeavesTheFileAsItWas) {
    // Written before openWindow so the editor reads 7010 when it is created.
    writeSettings("{\n    \"tcpPort\": 7010,\n    \"lastProjectPath\": \"\"\n}");
    openWindow();
    // Read after the window opens, so anything the editor writes at start is in the baseline and
    // only the dialog's effect is compared.
    const std::string before = fileBytes(settingsPath());
    ModalAnswerer answers;
    answers.then(settingsDialog([](MocapSettingsDlg& dialog) {
        EXPECT_EQ(dialog.ui.tcp_port_txt->text(), "7010");
        type(dialog.ui.tcp_port_txt, "7777");
        press(dialog.ui.cancelButton);
    }));
    clickSettings();
    ASSERT_TRUE(settled(answers));
    EXPECT_EQ(fileBytes(settingsPath()), before);
    EXPECT_EQ(editor().settings().tcpPort, 7010);
}

TEST_F(SettingsDialogTest, TypedValuesAreStoredAsTheFlowReadsThem) {
    openWindow();
    ModalAnswerer answers;
    answers.then(settingsDialog([](MocapSettingsDlg& dialog) {
        // No settings.json existed before this window, so the dialog shows the first-run defaults
        // with TCP chosen.
        EXPECT_TRUE(dialog.ui.rb_tcp->isChecked());  // first run
        type(dialog.ui.tcp_port_txt, "abc");
        type(dialog.ui.udp_port_txt, " 7005 ");
        type(dialog.ui.server_ip_txt, "  10.0.0.7 ");
        QTest::mouseClick(dialog.ui.rb_udp, Qt::LeftButton);
        press(dialog.ui.okButton);
    }));
    clickSettings();
    ASSERT_TRUE(settled(answers));
    const std::string text = fileBytes(settingsPath());
    // Non-numeric port text is stored as 0, a port with spaces around it is taken as 7005, and the
    // server address is stored with its spaces as typed.
    EXPECT_NE(text.find("\"tcpPort\": 0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"udpPort\": 7005,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"useTCP\": false"), std::string::npos) << text;
    EXPECT_NE(text.find("\"serverIP\": \"  10.0.0.7 \""), std::string::npos) << text;
    // The first-run record carries this default project path, which the start-up test shows is
    // never opened.
    EXPECT_NE(text.find("\"lastProjectPath\": \"D:/post_oru_projects\""), std::string::npos) << text;

    // The next dialog shows what was stored.
    ModalAnswerer again;
    // A second dialog shows the stored values, UDP chosen and the address with its spaces, then is
    // cancelled so nothing changes.
    again.then(settingsDialog([](MocapSettingsDlg& dialog) {
        EXPECT_TRUE(dialog.ui.rb_udp->isChecked());
        EXPECT_FALSE(dialog.ui.rb_tcp->isChecked());
        EXPECT_EQ(dialog.ui.server_ip_txt->text(), "  10.0.0.7 ");
        EXPECT_EQ(dialog.ui.tcp_port_txt->text(), "0");
        press(dialog.ui.cancelButton);
    }));
    clickSettings();
    ASSERT_TRUE(settled(again));
}

// A port beyond 16 bits would reach the SDK wrapped: it is refused, the dialog comes back as
// typed, and nothing is stored.
TEST_F(SettingsDialogTest, PortsOutsideSixteenBitsAreRefused) {
    openWindow();
    const std::string before = fileBytes(settingsPath());
    // Each case puts a value outside 0 to 65535 into one port field: 70000 is above, -1 below, and
    // the 20-digit number exceeds even an unsigned 64-bit integer, whose maximum has 20 digits
    // starting 18.
    const struct {
        const char* field;
        const char* text;
        const char* named;
    } cases[] = {{"tcp_port_txt", "70000", "TCP port"},
                 {"udp_port_txt", "-1", "UDP port"},
                 {"tcp_port_txt", "99999999999999999999", "TCP port"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Three handlers in order: type and press OK, press OK on the refusal box, then read the
        // field in the dialog shown again and cancel it.
        ModalAnswerer answers;
        QString shownAgain;
        answers.then(settingsDialog([&](MocapSettingsDlg& dialog) {
            type(dialog.findChild<QLineEdit*>(c.field), c.text);
            press(dialog.ui.okButton);
        }));
        answers.then(test::pressOk());  // the refusal
        answers.then([&](QWidget* modal) {
            auto* dialog = qobject_cast<MocapSettingsDlg*>(modal);
            ASSERT_NE(dialog, nullptr);
            shownAgain = dialog->findChild<QLineEdit*>(c.field)->text();
            press(dialog->ui.cancelButton);
        });
        clickSettings();
        // On failure the message lists how many handlers ran, the box texts and the title of any
        // modal still open.
        ASSERT_TRUE(settled(answers)) << answers.answered() << " answered; boxes: "
                                      << answers.boxes().join(" | ").toStdString() << "; open: "
                                      << (QApplication::activeModalWidget() ? QApplication::activeModalWidget()->windowTitle().toStdString() : "none");
        // Only the refusal counts here, although three modals were answered, because boxes()
        // collects message box texts, not the settings dialogs.
        ASSERT_EQ(answers.boxes().size(), 1);
        EXPECT_TRUE(answers.boxes().front().startsWith("Error: "));
        EXPECT_TRUE(answers.boxes().front().contains(c.named));
        EXPECT_EQ(shownAgain, c.text);
        EXPECT_EQ(fileBytes(settingsPath()), before);
    }
}

TEST_F(SettingsDialogTest, ASettingsFileThatCannotBeWrittenKeepsTheRecord) {
    // Root ignores the permission bits, so the read-only folder would not stop the write.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    openWindow();
    const AppSettings before = editor().settings();
    ::chmod(applicationDirectory().c_str(), 0555);
    ModalAnswerer answers;
    answers.then(settingsDialog([](MocapSettingsDlg& dialog) {
        type(dialog.ui.tcp_port_txt, "7100");
        press(dialog.ui.okButton);
    }));
    answers.then(test::pressOk());
    clickSettings();
    // The result is kept and the permissions restored before the assertion, so a failed wait still
    // leaves the folder writable for the temporary folder's clean-up.
    const bool done = settled(answers);
    ::chmod(applicationDirectory().c_str(), 0755);
    ASSERT_TRUE(done);
    ASSERT_EQ(answers.boxes().size(), 1);
    EXPECT_TRUE(answers.boxes().front().contains("could not be written"));
    // The whole in-memory record is compared, so the typed 7100 must not have been adopted when
    // the file could not be written.
    EXPECT_EQ(editor().settings(), before);
}

// ---- projects ----

TEST_F(MainWindowTest, OpenTitlesTheWindowAndABrokenProjectKeepsThePreviousOne) {
    VornixRobotWindow& window = openWindow();
    {
        ModalAnswerer answers;  // cancelled: nothing changes
        // Cancelling the file dialog must leave the title and the empty project folder unchanged.
        answers.then(test::reject());
        test::clickToolBar(window, window.ui.actionOpen);
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
        EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor");
        EXPECT_TRUE(editor().projectFolder().empty());
    }
    ASSERT_NO_FATAL_FAILURE(openDemoProject());
    const QString title = "Vornix Robot Editor - " + qs(demoProject_ / "project.json");
    EXPECT_EQ(window.windowTitle(), title);
    // A successful open records the project folder in memory and in settings.json.
    EXPECT_EQ(editor().settings().lastProjectPath, demoProject_.string());
    EXPECT_NE(fileBytes(settingsPath()).find(demoProject_.string()), std::string::npos);

    const fs::path broken = folder_.path() / "broken";
    fs::create_directories(broken);
    // A number where the project name is expected makes the project file fail to parse;
    // retarget.json exists so the error comes from project.json alone.
    ilx::writeTextFile(broken / "project.json", "{\"projName\": 5}");
    ilx::writeTextFile(broken / "retarget.json", "{}");
    ModalAnswerer answers;
    answers.then(chooseFile(broken / "project.json"));
    answers.then(test::pressOk());
    test::clickToolBar(window, window.ui.actionOpen);
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }));
    ASSERT_EQ(answers.boxes().size(), 1);
    EXPECT_TRUE(answers.boxes().front().startsWith("Error: Failed to open project"));
    EXPECT_TRUE(answers.boxes().front().contains("Failed to parse project file"));
    // After the failed open the title, project folder and last project path still point at the
    // demo project.
    EXPECT_EQ(window.windowTitle(), title);
    EXPECT_EQ(editor().projectFolder(), demoProject_);
    EXPECT_EQ(editor().settings().lastProjectPath, demoProject_.string());

    // File > Recent projects offers the good one.
    ASSERT_EQ(window.recentProjectsMenu()->actions().size(), 1);
    EXPECT_EQ(window.recentProjectsMenu()->actions().front()->text(), qs(demoProject_ / "project.json"));
}

TEST_F(MainWindowTest, ImportMakesAndOpensTheProjectOnceAndAFailedImportLeavesNoFolder) {
    VornixRobotWindow& window = openWindow();
    const fs::path urdf = fs::path(VORNIX_DEMO_PROJECT_DIR) / "vornix_demo_humanoid.urdf";
    // The import creates the project folder under robotsRoot, named after the URDF file's stem.
    const fs::path projectFolder = robotsRoot() / "vornix_demo_humanoid";
    {
        ModalAnswerer cancelled;
        cancelled.then(test::reject());
        test::clickToolBar(window, window.ui.actionImport);
        ASSERT_TRUE(waitUntil([&] { return cancelled.allAnswered(); }));
        // A cancelled import must create no folder and leave the title untouched.
        EXPECT_FALSE(fs::exists(projectFolder));
        EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor");
    }
    {
        ModalAnswerer answers;
        answers.then(chooseFile(urdf));
        // This import goes through the File menu while the others use the tool bar, so both paths
        // of the command are covered.
        test::clickMenu(window, window.ui.menuFile, window.ui.actionImport);
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }));
        EXPECT_TRUE(answers.boxes().isEmpty()) << answers.boxes().join("|").toStdString();
        EXPECT_TRUE(fs::is_regular_file(projectFolder / "project.json"));
        EXPECT_TRUE(fs::is_regular_file(projectFolder / "vornix_demo_humanoid.urdf"));
        EXPECT_EQ(editor().projectFolder(), projectFolder);
        EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor - " + qs(projectFolder / "project.json"));
    }
    const std::string projectBytes = fileBytes(projectFolder / "project.json");
    {
        // Importing the same URDF again is refused because the folder exists, and the existing
        // project.json keeps its bytes.
        ModalAnswerer answers;  // the same description again
        answers.then(chooseFile(urdf));
        answers.then(test::pressOk());
        test::clickToolBar(window, window.ui.actionImport);
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(answers.boxes().size(), 1);
        EXPECT_TRUE(answers.boxes().front().startsWith("Error: Failed to create new project"));
        EXPECT_TRUE(answers.boxes().front().contains("Project already exists"));
        EXPECT_EQ(fileBytes(projectFolder / "project.json"), projectBytes);
    }
    {
        const fs::path broken = folder_.path() / "pkg" / "urdf" / "broken.urdf";
        fs::create_directories(broken.parent_path());
        // Two links with the same name make the URDF invalid, so project creation fails after the
        // file was chosen.
        ilx::writeTextFile(broken, "<robot name=\"broken\"><link name=\"a\"/><link name=\"a\"/></robot>");
        ModalAnswerer answers;
        answers.then(chooseFile(broken));
        answers.then(test::pressOk());
        test::clickToolBar(window, window.ui.actionImport);
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }));
        ASSERT_EQ(answers.boxes().size(), 1);
        EXPECT_TRUE(answers.boxes().front().startsWith("Error: Failed to create new project"));
        // The failed import leaves no folder behind and the previously imported project stays
        // open.
        EXPECT_FALSE(fs::exists(robotsRoot() / "broken"));
        EXPECT_EQ(editor().projectFolder(), projectFolder);
    }
}

TEST_F(MainWindowTest, TheLastProjectReopensAtStartAndTheFirstRunPathIsIgnored) {
    // Written before the window exists, since the editor reads the last project path when it is
    // created.
    writeSettings("{\"lastProjectPath\": \"" + demoProject_.string() + "\"}");
    {
        VornixRobotWindow& window = openWindow();
        EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor - " + qs(demoProject_ / "project.json"));
        EXPECT_EQ(editor().projectFolder(), demoProject_);
        // Closing and resetting lets the next openWindow build a fresh editor that reads the
        // rewritten settings.
        window.close();
        window_.reset();
    }
    // Two paths that must not open anything: the first-run default and the temporary folder, which
    // holds no project.json.
    for (const std::string& folder : {std::string("D:/post_oru_projects"), folder_.path().string()}) {
        SCOPED_TRACE(folder);
        writeSettings("{\"lastProjectPath\": \"" + folder + "\"}");
        ModalAnswerer answers;  // no box may open
        VornixRobotWindow& window = openWindow();
        // A short wait lets any work queued at start raise a box; the answerer has no handlers, so
        // it only records boxes.
        QTest::qWait(50);
        EXPECT_EQ(answers.boxes().size(), 0);
        EXPECT_EQ(window.windowTitle(), "Vornix Robot Editor");
        EXPECT_TRUE(editor().projectFolder().empty());
        window.close();
        window_.reset();
    }
}

// ---- streaming ----

TEST_F(MainWindowTest, SimulateWithoutAProjectShowsABoxAndSendsNothing) {
    VornixRobotWindow& window = openWindow();
    ModalAnswerer answers;
    answers.then(test::pressOk());
    test::clickToolBar(window, window.ui.actionPlay);
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
    ASSERT_EQ(answers.boxes().size(), 1);
    EXPECT_TRUE(answers.boxes().front().startsWith("Error: No project is open"));
    EXPECT_FALSE(editor().previewWorker().running());
    // The receiver must get no datagram within 200 ms, since Simulate never started the worker.
    EXPECT_TRUE(receiver_.receiveFor(200ms).empty());
}

TEST_F(MainWindowTest, AStreamReachesTheReceiverKeepsGoingOnABadFileAndStopsOnDisconnect) {
    // The replay server runs as a child process serving calm.bvh; the test connects to its TCP
    // port through the settings.
    test::ReplayProcess server(VORNIX_REPLAY_EXE, {"--quiet", VORNIX_CLIPS_DIR "/calm.bvh"});
    ASSERT_TRUE(server.started()) << server.error();
    VornixRobotWindow& window = openWindow();
    useServer(server.tcpPort());
    ASSERT_NO_FATAL_FAILURE(openDemoProject());

    test::clickToolBar(window, window.ui.actionPlay);
    ASSERT_TRUE(waitUntil([&] { return streaming(); }, 5000)) << streamStatus().toStdString();
    // At least 15 datagrams in 300 ms, that is 50 or more a second, shows a running stream rather
    // than a stray packet.
    EXPECT_GE(receiver_.receiveFor(300ms).size(), 15u);
    ASSERT_TRUE(waitUntil([&] { return streamStatus().contains("frames/s"); }, 2000));

    // A mapping that no longer loads: the box, and the robot keeps moving.
    ilx::writeTextFile(demoProject_ / "retarget.json", "{\"retargetJoints\": 5}");
    ModalAnswerer answers;
    answers.then(test::pressOk());
    test::clickMenu(window, window.ui.menuEdit, window.ui.actionPlay);
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
    ASSERT_EQ(answers.boxes().size(), 1);
    EXPECT_TRUE(answers.boxes().front().contains("is not a valid retarget configuration"));
    EXPECT_TRUE(streaming());
    // Draining discards packets queued before the box, so the count that follows covers only the
    // time after the failure.
    receiver_.drain();
    EXPECT_GE(receiver_.receiveFor(300ms).size(), 15u);

    test::clickToolBar(window, window.ui.actionDisconnect);
    ASSERT_TRUE(waitUntil([&] { return !editor().previewWorker().running(); }, 3000));
    // Joining the worker after it stopped running ensures no datagram is sent after the drain.
    editor().previewWorker().wait();
    receiver_.drain();
    EXPECT_TRUE(receiver_.receiveFor(200ms).empty());
    EXPECT_TRUE(waitUntil([&] { return streamStatus() == "Stream: stopped"; }, 2000)) << streamStatus().toStdString();
}

// The editor's link and the stream's cannot both bind the local UDP port.
TEST_F(MainWindowTest, UdpConnectWhileStreamingIsRefusedAndTcpConnectsBeside) {
    test::ReplayProcess server(VORNIX_REPLAY_EXE, {"--quiet", VORNIX_CLIPS_DIR "/calm.bvh"});
    ASSERT_TRUE(server.started()) << server.error();
    VornixRobotWindow& window = openWindow();
    useServer(server.udpPort(), /*tcp=*/false);
    // The box is expected to name this local UDP port, the one the stream already holds when
    // Connect tries UDP.
    editor().settings().udpPort = test::closedPort(SOCK_DGRAM);
    ASSERT_NO_FATAL_FAILURE(openDemoProject());
    test::clickToolBar(window, window.ui.actionPlay);
    ASSERT_TRUE(waitUntil([&] { return streaming(); }, 5000)) << streamStatus().toStdString();

    ModalAnswerer answers;
    answers.then(test::pressOk());
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
    ASSERT_EQ(answers.boxes().size(), 1);
    EXPECT_TRUE(answers.boxes().front().contains(QString::number(editor().settings().udpPort)));
    EXPECT_FALSE(window.connecting());
    EXPECT_TRUE(streaming());

    // Over TCP the editor connects beside the stream.
    editor().settings().useTCP = true;
    editor().settings().tcpPort = server.tcpPort();
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return editor().mocapManager().connected(); }, 4000));
    EXPECT_TRUE(streaming());
    EXPECT_TRUE(waitUntil([&] { return mocapStatus().startsWith("Mocap: connected to 127.0.0.1:"); }, 2000));
}

TEST_F(MainWindowTest, ClosingWhileStreamingEndsEveryThreadOfTheWindow) {
    test::ReplayProcess server(VORNIX_REPLAY_EXE, {"--quiet", VORNIX_CLIPS_DIR "/calm.bvh"});
    ASSERT_TRUE(server.started()) << server.error();
    VornixRobotWindow& window = openWindow();
    useServer(server.tcpPort());
    ASSERT_NO_FATAL_FAILURE(openDemoProject());
    // Taken after the project opened but before streaming and connecting, so the stream's thread
    // and the mocap links' threads must all be gone afterwards.
    const int threadsBefore = threadCount();
    test::clickToolBar(window, window.ui.actionPlay);
    ASSERT_TRUE(waitUntil([&] { return streaming(); }, 5000));
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return editor().mocapManager().connected(); }, 4000));

    // Closing stops the preview worker before close returns, so running is already false on the
    // next line.
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(editor().previewWorker().running());
    window_.reset();
    // The stream's thread and both mocap links are gone.
    EXPECT_LE(threadCount(), threadsBefore);
    receiver_.drain();
    EXPECT_TRUE(receiver_.receiveFor(100ms).empty());
}

// ---- the mocap link ----

TEST_F(MainWindowTest, ConnectNeverFreezesTheWindowAndAFailureNamesTheServerAndTheCode) {
    // A UDP "server" that never answers: the SDK's open waits its full time-out.
    test::UdpReceiver silentServer;
    VornixRobotWindow& window = openWindow();
    useServer(silentServer.port(), /*tcp=*/false);

    int shots = 0;
    QTimer counter;
    QObject::connect(&counter, &QTimer::timeout, [&] { ++shots; });
    // A 10 ms timer fires about 100 times a second while the event loop runs; starved shots would
    // show the window froze during the connect.
    counter.start(10);
    ModalAnswerer answers;
    answers.then(test::pressOk());
    const auto startedAt = SteadyClock::now();
    test::clickToolBar(window, window.ui.actionConnect);
    // The click returns within 300 ms, so the connect runs off the GUI thread and the window shows
    // the connecting state at once.
    EXPECT_LT(SteadyClock::now() - startedAt, 300ms);  // the click returned at once
    EXPECT_TRUE(window.connecting());
    EXPECT_TRUE(mocapStatus().startsWith("Mocap: connecting to 127.0.0.1:"));
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }, 6000));
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - startedAt).count();
    // The event loop ran throughout: at least half the 100 Hz timer's shots came.
    EXPECT_GE(shots, static_cast<int>(seconds * 50)) << seconds;
    ASSERT_EQ(answers.boxes().size(), 1);
    const QString box = answers.boxes().front();
    EXPECT_TRUE(box.contains(QStringLiteral("127.0.0.1:%1").arg(silentServer.port()))) << box.toStdString();
    EXPECT_TRUE(box.contains("code 6")) << box.toStdString();
    EXPECT_FALSE(editor().mocapManager().connected());

    // A refused TCP connection says so as well.
    useServer(test::closedPort(SOCK_STREAM));
    ModalAnswerer refused;
    refused.then(test::pressOk());
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return refused.allAnswered(); }, 6000));
    EXPECT_TRUE(refused.boxes().front().contains("code 6"));
}

TEST_F(MainWindowTest, DisconnectDuringConnectWaitsAndLeavesNothingOpen) {
    test::UdpReceiver silentServer;
    VornixRobotWindow& window = openWindow();
    useServer(silentServer.port(), /*tcp=*/false);
    ModalAnswerer answers;  // no box may come
    test::clickToolBar(window, window.ui.actionConnect);
    // ASSERT because the disconnect below is meaningful only while the connect is still pending.
    ASSERT_TRUE(window.connecting());
    test::clickToolBar(window, window.ui.actionDisconnect);
    // Disconnect waits for the pending attempt, so connecting is false as soon as the click
    // returns.
    EXPECT_FALSE(window.connecting());
    // The wait gives a late failure box time to appear; none may, since the attempt was ended on
    // purpose.
    QTest::qWait(100);
    EXPECT_EQ(answers.boxes().size(), 0);
    EXPECT_FALSE(editor().mocapManager().connected());
    EXPECT_EQ(mocapStatus(), "Mocap: not connected");
}

TEST_F(MainWindowTest, ALostServerShowsAsLostAndCalibrateTwiceIsRefused) {
    test::ReplayProcess server(VORNIX_REPLAY_EXE, {"--quiet", "--step-ms", "200", VORNIX_CLIPS_DIR "/calm.bvh"});
    ASSERT_TRUE(server.started()) << server.error();
    VornixRobotWindow& window = openWindow();
    useServer(server.tcpPort());
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return editor().mocapManager().connected(); }, 4000));
    // More than ten updates show frames are flowing before the calibration is started.
    ASSERT_TRUE(waitUntil([&] { return editor().mocapManager().updateCount() > 10; }, 4000));

    test::clickToolBar(window, window.ui.actionCalibrate);
    ASSERT_TRUE(waitUntil([&] {
        return window.statusBar()->currentMessage().startsWith("Calibration required for ");
    }, 3000)) << window.statusBar()->currentMessage().toStdString();
    test::clickToolBar(window, window.ui.actionCalibrate);
    // A second Calibrate while one runs is refused with a status message and starts nothing.
    EXPECT_EQ(window.statusBar()->currentMessage(), "Calibration already running: wait for its result!");
    // A capture's result on the way does not end the calibration.
    test::clickToolBar(window, window.ui.actionCapture);
    QTest::qWait(300);
    EXPECT_TRUE(editor().mocapManager().calibrating());

    // Killing the replay server ends the link from the server side; the status label must turn to
    // lost.
    server.kill();
    ASSERT_TRUE(waitUntil([&] { return mocapStatus().startsWith("Mocap: lost"); }, 4000)) << mocapStatus().toStdString();
}

// A command whose SDK call fails: the box says why, and the window goes on.
TEST_F(MainWindowTest, AFailingCommandShowsItsErrorAndTheWindowGoesOn) {
    // The fake is shared by the whole process, so it is reset to its defaults to drop failures an
    // earlier test set.
    test::fakeLumivo() = test::FakeLumivo{};
    WindowOptions options;
    options.robotsRoot = qs(robotsRoot());
    options.createView = [this](QWidget* parent) {
        EditorView view;
        view.widget = new QLabel(parent);
        PreviewWorkerOptions streaming;
        streaming.destinationPort = receiver_.port();
        // The editor uses the fake SDK entry points, so Connect succeeds with no server and each
        // call's result is set through fakeLumivo().
        streaming.sdk = test::fakeLumivoEntryPoints();
        view.editor = std::make_unique<CoreWindowEditor>(applicationDirectory(), streaming);
        return view;
    };
    window_ = std::make_unique<VornixRobotWindow>(nullptr, options);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    VornixRobotWindow& window = *window_;
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return editor().mocapManager().connected(); }));

    // Failures are keyed by call name; making command creation fail hits both Calibrate and
    // Capture.
    test::fakeLumivo().failures["command.create"] = LMX_E_INTERNAL;
    for (QAction* action : {window.ui.actionCalibrate, window.ui.actionCapture}) {
        SCOPED_TRACE(action->text().toStdString());
        ModalAnswerer answers;
        answers.then(test::pressOk());
        test::clickToolBar(window, action);
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
        ASSERT_EQ(answers.boxes().size(), 1);
        EXPECT_TRUE(answers.boxes().front().startsWith("Error: "));
        EXPECT_TRUE(answers.boxes().front().contains("13")) << answers.boxes().front().toStdString();
    }
    // Neither failed command left a calibration running or broke the link.
    EXPECT_FALSE(editor().mocapManager().calibrating());
    EXPECT_TRUE(editor().mocapManager().connected());
    test::fakeLumivo().failures.clear();
    // Once the failures are cleared the same click starts a calibration, showing the window kept
    // working.
    test::clickToolBar(window, window.ui.actionCalibrate);
    EXPECT_TRUE(editor().mocapManager().calibrating());
}

// A frame whose poll of the link fails: the link is closed, a box says why once the frame
// is over, the status bar shows the link as lost, and the frames go on.
TEST_F(MainWindowTest, AFrameThatFailsClosesTheLinkWithABoxAndTheFramesGoOn) {
    test::fakeLumivo() = test::FakeLumivo{};
    WindowOptions options;
    options.robotsRoot = qs(robotsRoot());
    options.createView = [this](QWidget* parent) {
        EditorView view;
        view.widget = new QLabel(parent);
        PreviewWorkerOptions streaming;
        streaming.destinationPort = receiver_.port();
        streaming.sdk = test::fakeLumivoEntryPoints();
        view.editor = std::make_unique<CoreWindowEditor>(applicationDirectory(), streaming);
        return view;
    };
    window_ = std::make_unique<VornixRobotWindow>(nullptr, options);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    VornixRobotWindow& window = *window_;
    test::clickToolBar(window, window.ui.actionConnect);
    ASSERT_TRUE(waitUntil([&] { return editor().mocapManager().connected(); }));

    ModalAnswerer answers;
    answers.then(test::pressOk());
    // Set after the connect succeeded, so the link's next poll during a frame returns the failure.
    test::fakeLumivo().pollCode = LMX_E_INTERNAL;
    ASSERT_TRUE(waitUntil([&] { return answers.allAnswered(); }));
    ASSERT_EQ(answers.boxes().size(), 1);
    EXPECT_TRUE(answers.boxes().front().startsWith("Error: Mocap connection closed: ")) << answers.boxes().front().toStdString();
    EXPECT_TRUE(answers.boxes().front().contains("13")) << answers.boxes().front().toStdString();
    EXPECT_FALSE(editor().mocapManager().connected());
    EXPECT_TRUE(waitUntil([&] { return mocapStatus().startsWith("Mocap: lost"); }, 2000)) << mocapStatus().toStdString();
    auto* frameTimer = window.findChild<QTimer*>("frameTimer");
    ASSERT_NE(frameTimer, nullptr);
    // The frame timer must be active again after the box, so frames go on with the link closed.
    EXPECT_TRUE(waitUntil([&] { return frameTimer->isActive(); }, 1000));
    QTest::qWait(200);
    // After another 200 ms there is still one box, because the closed link is not polled again.
    EXPECT_EQ(answers.boxes().size(), 1);  // one failure, one box

    // Disconnect clears the lost link from the status bar.
    test::clickToolBar(window, window.ui.actionDisconnect);
    EXPECT_TRUE(waitUntil([&] { return mocapStatus() == "Mocap: not connected"; }, 2000)) << mocapStatus().toStdString();
}

// Every slot body of the window and its dialogs runs through runGuarded: what it throws, of any
// type, becomes a logged "Error" box, and the event loop goes on.
TEST_F(MainWindowTest, AnExceptionLeavingASlotBodyBecomesAnErrorBox) {
    VornixRobotWindow& window = openWindow();
    struct Row {
        std::function<void()> body;
        QString box;
    };
    // A std::exception gives its own message; any other thrown type gives the label passed to
    // runGuarded followed by "failed".
    const Row rows[] = {
        {[] { throw std::runtime_error("the disk is full"); }, "Error: the disk is full"},
        {[] { throw 42; }, "Error: Test command failed"},
    };
    for (const Row& row : rows) {
        ModalAnswerer answers;
        answers.then(test::pressOk());
        bool returned = true;
        // The single shot runs runGuarded from the event loop, so the box it opens can be answered
        // while the test waits; returned starts true so false proves runGuarded reported the
        // failure.
        QTimer::singleShot(0, &window, [&] { returned = runGuarded(&window, "Test command", row.body); });
        ASSERT_TRUE(waitUntil([&] { return answers.allAnswered() && !QApplication::activeModalWidget(); }));
        EXPECT_FALSE(returned);
        ASSERT_EQ(answers.boxes().size(), 1);
        EXPECT_EQ(answers.boxes().front(), row.box);
    }
    EXPECT_TRUE(window.isVisible());
}

// ---- the new project dialog ----

TEST_F(MainWindowTest, NewProjectChoosersFillTheirFieldAndACancelLeavesIt) {
    openWindow();
    // The dialog is built directly with the window's robots root, the default project path its
    // field must show.
    NewProjDlg dialog(window_->robotsRoot(), window_.get());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.objectName(), "NewProjDlgClass");
    EXPECT_EQ(dialog.size(), QSize(705, 242));
    EXPECT_EQ(dialog.ui.projPathText->text(), window_->robotsRoot());
    EXPECT_TRUE(dialog.ui.urdfPathText->text().isEmpty());
    EXPECT_TRUE(dialog.ui.urdfPackagePathText->text().isEmpty());
    EXPECT_EQ(dialog.ui.projNameText->text(), "DefaultProj");
    EXPECT_EQ(dialog.ui.comboBox_fowwardAxis->count(), 4);

    const fs::path urdf = folder_.path() / "arm.urdf";
    // The chosen files must exist, since the file dialog accepts only names it finds.
    ilx::writeTextFile(urdf, "<robot name=\"arm\"/>");
    const fs::path package = folder_.path() / "package.xml";
    ilx::writeTextFile(package, "<package/>");
    struct Row {
        QPushButton* button;
        QLineEdit* field;
        fs::path chosen;
        QString title;
    };
    // Each row pairs a chooser button with the field it fills, the path to choose and the dialog
    // title; the project path chooser picks a folder.
    const Row rows[] = {{dialog.ui.urdfButton, dialog.ui.urdfPathText, urdf, "Select URDF File"},
                        {dialog.ui.urdfPackageButton, dialog.ui.urdfPackagePathText, package,
                         "Select URDF Package File"},
                        {dialog.ui.projBathButton, dialog.ui.projPathText, folder_.path(), "Select Project Path"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title.toStdString());
        const QString before = row.field->text();
        ModalAnswerer cancelled;
        QString title;
        cancelled.then([&](QWidget* modal) {
            title = modal->windowTitle();
            test::reject()(modal);
        });
        QTest::mouseClick(row.button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return cancelled.allAnswered(); }));
        EXPECT_EQ(title, row.title);
        // A cancelled chooser leaves the field's earlier text as it was.
        EXPECT_EQ(row.field->text(), before);

        ModalAnswerer chosen;
        chosen.then(chooseFile(row.chosen));
        QTest::mouseClick(row.button, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return chosen.allAnswered() && !QApplication::activeModalWidget(); }));
        // Compared as paths, so the field's text only has to name the same path.
        EXPECT_EQ(fs::path(row.field->text().toStdString()), row.chosen);
    }
}

// ---- look ----

TEST_F(MainWindowTest, ThePaletteKeepsToolTipsReadableAndDisabledTextGrey) {
    VornixRobotWindow& window = openWindow();
    const QPalette palette = QApplication::palette();
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Window), QColor(53, 53, 53));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Base), QColor(25, 25, 25));
    EXPECT_EQ(palette.color(QPalette::Active, QPalette::Highlight), QColor(42, 130, 218));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ToolTipBase), QColor(Qt::white));
    EXPECT_EQ(palette.color(QPalette::Inactive, QPalette::ToolTipText), QColor(Qt::black));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        EXPECT_EQ(palette.color(QPalette::Disabled, role), QColor(127, 127, 127));
        EXPECT_EQ(palette.color(QPalette::Active, role), QColor(Qt::white));
    }
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");

    // The tool bar drawn: its background is the window colour.
    QToolBar* toolBar = window.findChild<QToolBar*>("mainToolBar");
    // Grabbing renders the tool bar off screen; the pixel near its right end, halfway down, lies
    // past the buttons on the bar's background.
    const QImage image = toolBar->grab().toImage();
    const QColor background(image.pixel(image.width() - 2, image.height() / 2));
    // Fusion shades the bar by a step or two.
    EXPECT_NEAR(background.red(), 53, 4);
    EXPECT_NEAR(background.green(), 53, 4);
    EXPECT_NEAR(background.blue(), 53, 4);
}

// The whole screen as the X server shows it (a widget's own grab would leave out windows of
// other processes, such as the embedded 3D view), kept as a PNG beside the tests.
TEST_F(MainWindowTest, ScreenshotShowsThePaletteAndAReadableToolTip) {
    VornixRobotWindow& window = openWindow();
    QToolBar* toolBar = window.findChild<QToolBar*>("mainToolBar");
    QWidget* openButton = toolBar->widgetForAction(window.ui.actionOpen);
    const QPoint tipAt = openButton->mapToGlobal(openButton->rect().center());
    // The tool tip is shown directly at the Open button's centre rather than by hovering, so the
    // test does not depend on hover timing.
    QToolTip::showText(tipAt, "Open a project", openButton);
    ASSERT_TRUE(waitUntil([] { return QToolTip::isVisible(); }, 2000));
    QTest::qWait(300);  // drawn
    // Window id 0 grabs the whole screen, so windows of other processes appear in the image as the
    // X server shows them.
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    fs::create_directories("screenshots");
    EXPECT_TRUE(screen.save("screenshots/main_window_tooltip.png"));

    // The menu bar's background: the window colour (Fusion shades it by a step or two).
    const QPoint menuPoint = window.menuBar()->mapToGlobal(QPoint(window.menuBar()->width() - 5, 5));
    // The pixel 5 px in from the menu bar's right end lies past the menu titles, on the bar's
    // background.
    const QColor menuColour(screen.pixel(menuPoint));
    EXPECT_NEAR(menuColour.red(), 53, 6);
    EXPECT_NEAR(menuColour.blue(), 53, 6);
    // The tool tip: a light background with dark text on it.
    QWidget* tip = nullptr;
    // QTipLabel is the class of Qt's tool tip window; the last visible one found is kept.
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->inherits("QTipLabel") && widget->isVisible()) tip = widget;
    ASSERT_NE(tip, nullptr);
    const QRect tipRect(tip->mapToGlobal(QPoint(0, 0)), tip->size());
    int light = 0;
    int dark = 0;
    // A 2-pixel inset keeps the tool tip's border out of the light and dark counts.
    for (int y = tipRect.top() + 2; y < tipRect.bottom() - 1; ++y) {
        for (int x = tipRect.left() + 2; x < tipRect.right() - 1; ++x) {
            const int grey = qGray(screen.pixel(x, y));
            light += grey > 200 ? 1 : 0;
            dark += grey < 60 ? 1 : 0;
        }
    }
    // More than half the inner pixels light shows the white background, and more than ten dark
    // pixels show the black text on it.
    EXPECT_GT(light, tipRect.width() * tipRect.height() / 2) << "tool tip background";
    EXPECT_GT(dark, 10) << "tool tip text";
    QToolTip::hideText();
}

} // namespace
} // namespace oru
