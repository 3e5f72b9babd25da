/*
 * The main window, which drives the editor from Qt. The constructor builds the view, menus, status
 * fields and two timers. A single-shot frame timer runs editor_->tick() and re-arms itself with
 * the delay that tick returns. Menu actions reach the editor through guarded(), so a throw becomes
 * a box. Mocap connects run on MocapConnectTask, whose finished signal leads to finishConnect; the
 * preview stream runs on the editor's PreviewWorker. closing_, set first in closeEvent, stops
 * ticks, rescheduling and the message listener before the editor shuts down.
 */
#include "app/VornixRobotWindow.h"

#include "app/BoneListWidget.h"
#include "app/EngineTicker.h"
#include "app/JointTree.h"
#include "app/MocapConnectTask.h"
#include "app/SettingsFlow.h"
#include "app/SlotGuard.h"
#include "app/StartupTimeline.h"
#include "app/WindowEditor.h"
#include "editor/RobotEditor.h"
#include "engine/src/core/Log.h"
#include "mocap/MocapManager.h"
#include "output/PreviewWorker.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>

#ifndef VORNIX_VERSION
// The version shown in the About box when the build defines none.
#define VORNIX_VERSION "unknown"
#endif

namespace oru {
namespace fs = std::filesystem;

namespace {

const char* const kWindowTitle = "Vornix Robot Editor";
const char* const kRecentProjectsKey = "recentProjects";
// The recent list in QSettings is cut to this many paths, newest first.
constexpr int kRecentProjectsKept = 5;
// The status bar refresh period; it is also the usual span over which showStatus measures the
// frame rate.
constexpr int kStatusIntervalMs = 500;
// After a frame that threw, the next one is tried this much later.
constexpr int kRetryAfterFailedFrameMs = 10;
// The delay used when the editor reports that no application runs frames.
constexpr int kIdleLookMs = 100;

// Converts through toStdString, which gives the text's UTF-8 bytes.
fs::path toPath(const QString& text) {
    return fs::path(text.toStdString());
}

// For example, serverIP "mocap-host" and tcpPort 7001 give "mocap-host:7001".
QString endpointText(const AppSettings& settings) {
    return QStringLiteral("%1:%2").arg(QString::fromStdString(settings.serverIP)).arg(settings.tcpPort);
}

// Used only for differences between two status updates, so the epoch does not matter.
std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

VornixRobotWindow::VornixRobotWindow(QWidget* parent, WindowOptions options) : QMainWindow(parent) {
    // 1. The UI record: actions, menus, tool bar, status bar, texts.
    ui.setupUi(this);

    // 2. The project root, made when missing so that the first import has somewhere to go.
    robotsRoot_ = options.robotsRoot.isEmpty() ? QCoreApplication::applicationDirPath() + "/../../robots"
                                               : options.robotsRoot;
    // A failure is only logged; importUrdf tries to create the folder again before it makes a
    // project.
    if (!QDir().mkpath(robotsRoot_)) ILX_ERROR("Cannot create the project root {}", robotsRoot_.toStdString());

    // 3. The view and its editor (which loads the settings).
    QString viewFailure;
    // createView may throw; the exception is caught so the window still opens, with an explanation
    // in place of the view.
    try {
        EditorView view = options.createView(this);
        view_ = view.widget;
        editor_ = std::move(view.editor);
        robotEditor_ = view.robotEditor;
    } catch (const std::exception& error) {
        viewFailure = QString::fromStdString(error.what());
        ILX_ERROR("The editor could not start: {}", error.what());
    }
    // Null when createView threw or returned no widget; the label then fills the layout so the
    // window is not blank.
    if (view_ == nullptr) {
        auto* label = new QLabel(tr("The editor could not start: %1").arg(viewFailure), this);
        label->setAlignment(Qt::AlignCenter);
        view_ = label;
    }

    // 4. The view fills the central widget.
    auto* layout = new QVBoxLayout(ui.centralWidget);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(view_);

    // Beyond the designer's record: recent projects, status bar fields.
    recentMenu_ = new QMenu(tr("Recent projects"), this);
    recentMenu_->setObjectName(QStringLiteral("menuRecentProjects"));
    // The recent menu is placed before the File menu's third entry.
    ui.menuFile->insertMenu(ui.menuFile->actions().at(2), recentMenu_);
    mocapStatus_ = new QLabel(this);
    mocapStatus_->setObjectName(QStringLiteral("mocapStatus"));
    streamStatus_ = new QLabel(this);
    streamStatus_->setObjectName(QStringLiteral("streamStatus"));
    ui.statusBar->addPermanentWidget(mocapStatus_);
    ui.statusBar->addPermanentWidget(streamStatus_);
    // Parented to the window, but the destructor deletes it explicitly so its thread ends first.
    connectTask_ = new MocapConnectTask(this);
    // finishConnect takes the task's result once the attempt ends.
    connect(connectTask_, &MocapConnectTask::finished, this, &VornixRobotWindow::finishConnect);

    // 5. Maximised.
    showMaximized();

    // 6. The frame timer: one shot at the time the next frame is due.
    frameTimer_ = new QTimer(this);
    frameTimer_->setObjectName(QStringLiteral("frameTimer"));
    // Single-shot: each tick arms the next one itself, so a slow frame never stacks up timeouts.
    frameTimer_->setSingleShot(true);
    // PreciseTimer keeps the frame delay close to the millisecond value the editor asks for.
    frameTimer_->setTimerType(Qt::PreciseTimer);
    connect(frameTimer_, &QTimer::timeout, this, &VornixRobotWindow::tick);
    // The first timeout can only fire from the event loop, after the constructor has made
    // jointTree_, which tick uses.
    if (editor_) scheduleTick(engineTickDelayMs());
    statusTimer_ = new QTimer(this);
    connect(statusTimer_, &QTimer::timeout, this, &VornixRobotWindow::updateStatusBar);
    // Runs even without an editor; showStatus then shows "No editor".
    statusTimer_->start(kStatusIntervalMs);

    // 7. The actions' slots.
    connectActions();

    // 8. The joint mapping dialog, hidden.
    jointTree_ = new JointTree(robotEditor_, this);

    if (editor_) {
        // The manager's messages (calibration, Fast A, a lost link) for a few seconds each.
        editor_->mocapManager().addMessageListener([this](const char* message) {
            // Messages that arrive after closing began, and empty ones, are ignored; each one
            // stays for 5000 ms.
            if (!closing_ && message != nullptr && *message != '\0')
                ui.statusBar->showMessage(QString::fromUtf8(message), 5000);
        });
    }
    // Built before updateActionStates, which enables or disables this menu.
    rebuildRecentMenu();
    updateActionStates();
    // Opening needs the editor; projectOpened, which a successful reopen calls, uses jointTree_,
    // which exists by now.
    if (editor_) reopenLastProject();
    updateStatusBar();
    // After the constructor, so the box does not open inside it.
    if (!viewFailure.isEmpty()) showErrorLater(this, tr("The editor could not start: %1").arg(viewFailure));
}

VornixRobotWindow::~VornixRobotWindow() {
    // The connection task's thread ends before the manager it would hand a connection to.
    delete connectTask_;
    // Nulled so that connecting() sees no task during the rest of destruction.
    connectTask_ = nullptr;
}

void VornixRobotWindow::connectActions() {
    connect(ui.actionImport, &QAction::triggered, this, &VornixRobotWindow::importUrdf);
    connect(ui.actionOpen, &QAction::triggered, this, &VornixRobotWindow::openRobot);
    // close() sends a close event, so Exit goes through closeEvent like the window's close button
    // does.
    connect(ui.actionExit, &QAction::triggered, this, &QWidget::close);
    connect(ui.actionJointMapping, &QAction::triggered, this, &VornixRobotWindow::viewToggleJointMapping);
    connect(ui.actionPlay, &QAction::triggered, this, &VornixRobotWindow::startPreview);
    connect(ui.actionConnect, &QAction::triggered, this, &VornixRobotWindow::connectMocap);
    connect(ui.actionDisconnect, &QAction::triggered, this, &VornixRobotWindow::disconnectMocap);
    connect(ui.actionFastA, &QAction::triggered, this, &VornixRobotWindow::sendFastA);
    connect(ui.actionCalibrate, &QAction::triggered, this, &VornixRobotWindow::startCali);
    connect(ui.actionCapture, &QAction::triggered, this, &VornixRobotWindow::sendCapture);
    connect(ui.actionWireFrame, &QAction::triggered, this, &VornixRobotWindow::viewToggleWireframe);
    connect(ui.actionGrid, &QAction::triggered, this, &VornixRobotWindow::viewToggleGrid);
    connect(ui.actionJoints, &QAction::triggered, this, &VornixRobotWindow::viewToggleJoints);
    connect(ui.actionSettings, &QAction::triggered, this, &VornixRobotWindow::openSettings);
    connect(ui.actionAbout, &QAction::triggered, this, &VornixRobotWindow::showAbout);
    connect(ui.actionBoneList, &QAction::triggered, this, &VornixRobotWindow::showBoneList);
}

// Two groups: commands that need only the editor, and view toggles that also need a scene.
void VornixRobotWindow::updateActionStates() {
    const bool editor = editor_ != nullptr;
    const bool scene = editor && editor_->hasScene();
    for (QAction* action : {ui.actionImport, ui.actionOpen, ui.actionPlay, ui.actionConnect, ui.actionDisconnect, ui.actionFastA,
                            ui.actionCalibrate, ui.actionCapture, ui.actionSettings}) {
        action->setEnabled(editor);
    }
    for (QAction* action : {ui.actionJointMapping, ui.actionWireFrame, ui.actionGrid,
                            ui.actionJoints, ui.actionBoneList}) {
        action->setEnabled(scene);
    }
    recentMenu_->setEnabled(editor);
}

// The result is dropped because runGuarded has already logged the failure and shown its box.
void VornixRobotWindow::guarded(const char* commandName, const std::function<void()>& command) {
    runGuarded(this, commandName, command);
}

void VornixRobotWindow::showError(const QString& text) {
    QMessageBox::critical(this, tr("Error"), text, QMessageBox::Ok);
}

// Starting a single-shot timer that is already active replaces the pending timeout.
void VornixRobotWindow::scheduleTick(int delayMs) {
    if (closing_ || !editor_) return;
    // Negative: no engine application runs frames; look again later rather than at once.
    frameTimer_->start(delayMs < 0 ? kIdleLookMs : delayMs);
}

void VornixRobotWindow::tick() {
    if (closing_ || !editor_) return;
    // Kept when editor_->tick() throws, so a failed frame is retried after 10 ms.
    int delayMs = kRetryAfterFailedFrameMs;
    try {
        // The tick's count is taken as milliseconds; a negative value makes scheduleTick use
        // kIdleLookMs instead.
        delayMs = static_cast<int>(editor_->tick().count());
        // Tried on each tick until the timeline is logged; it does nothing until a frame has been
        // rendered.
        if (!startup::logged()) noteFirstFrame();
        // The mapping tree tints the joints a limit held back; unchanged sets cost a compare.
        if (robotEditor_ != nullptr) {
            // Reported on every frame so the robot editor knows whether the mapping tree is
            // visible.
            robotEditor_->setJointTreeShown(jointTree_->isVisible());
            if (jointTree_->isVisible()) jointTree_->setLimitedJoints(robotEditor_->limitedJoints());
            jointTree_->followSave();
        }
    } catch (const std::exception& error) {
        frameFailed(QString::fromUtf8(error.what()));
    } catch (...) {
        frameFailed(tr("unknown error"));
    }
    // Reached after both success and failure, so the frame loop never stops on its own.
    scheduleTick(delayMs);
}

void VornixRobotWindow::noteFirstFrame() {
    // Returns without marking until at least one frame has been rendered; after logOnce, tick no
    // longer calls it.
    if (robotEditor_ == nullptr || robotEditor_->getRenderedFrameCount() == 0) return;
    // A project that reopens does so in the constructor, before any frame: the first frame
    // shows its robot.
    startup::mark(editor_->robotLoaded() ? "first frame with the robot" : "first frame");
    startup::logOnce();
}

// Called from inside tick, so the box is queued with showErrorLater instead of opening there; a
// failing disconnect is only logged.
void VornixRobotWindow::frameFailed(const QString& reason) noexcept {
    // A failed poll of the mocap link: the link goes, the window stays. connectedTo_ is kept,
    // so the status bar shows the link as lost until the user connects or disconnects.
    ILX_ERROR("Frame failed: {}", reason.toStdString());
    try {
        // editor_ is non-null here because tick returns early without one.
        editor_->mocapManager().disconnect();
    } catch (const std::exception& closeError) {
        ILX_ERROR("Mocap disconnect failed: {}", closeError.what());
    } catch (...) {
        ILX_ERROR("Mocap disconnect failed");
    }
    showErrorLater(this, tr("Mocap connection closed: %1").arg(reason));
}

// ---- projects ----

bool VornixRobotWindow::openProjectFile(const QString& projectFile, std::string& error) {
    // Shared by Open, Recent projects and Import, which each add their own box and follow-up.
    const bool opened = editor_->openProject(toPath(projectFile), error);
    // An open that failed after the robot was taken away leaves nothing to map.
    if (!opened && !editor_->robotLoaded()) jointTree_->clearItems();
    return opened;
}

void VornixRobotWindow::projectOpened(const QString& projectFile) {
    // The window title becomes, for example, "Vornix Robot Editor - /path/project.json".
    setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromUtf8(kWindowTitle), projectFile));
    // The tree is rebuilt for the new robot the next time the mapping dialog opens.
    jointTree_->clearItems();
    rememberProject(projectFile);
}

void VornixRobotWindow::importUrdf() {
    guarded("Import URDF", [this] {
        const QString file = QFileDialog::getOpenFileName(this, tr("Select URDF File"), QDir::homePath(),
                                                          tr("URDF Files (*.urdf)"));
        // Cancel gives an empty name and ends the command.
        if (file.isEmpty()) return;
        const fs::path urdfPath = toPath(file);
        // The stem drops only the last extension: "arm.v2.urdf" gives the project name "arm.v2".
        const std::string name = urdfPath.stem().string();
        const fs::path root = toPath(robotsRoot_);
        std::error_code code;
        // A failure here is left to createProject, which reports its own error.
        fs::create_directories(root, code);
        std::string error;
        if (!editor_->createProject(name, urdfPath, root, error)) {
            showError(tr("Failed to create new project") + "\n" + QString::fromStdString(error));
            return;
        }
        // The folder createProject made, rootPath / name.
        const fs::path projectFolder = root / name;
        const QString projectFile = QString::fromStdString((projectFolder / "project.json").string());
        if (!openProjectFile(projectFile, error)) {
            // A project that cannot be opened is not kept.
            fs::remove_all(projectFolder, code);
            if (code) ILX_ERROR("Cannot remove the failed project {}: {}", projectFolder.string(), code.message());
            showError(tr("Failed to create new project") + "\n" + QString::fromStdString(error));
            return;
        }
        projectOpened(projectFile);
    });
}

void VornixRobotWindow::openRobot() {
    guarded("Open", [this] {
        // Any .json file may be chosen; openProject checks what it reads.
        const QString file = QFileDialog::getOpenFileName(this, tr("Open Project"), QString(),
                                                          tr("Project Files (*.json)"));
        if (file.isEmpty()) return;
        std::string error;
        if (!openProjectFile(file, error)) {
            showError(tr("Failed to open project") + "\n" + QString::fromStdString(error));
            return;
        }
        projectOpened(file);
    });
}

void VornixRobotWindow::reopenLastProject() {
    // The folder recorded by rememberProject the last time a project opened.
    const std::string folder = editor_->settings().lastProjectPath;
    if (folder.empty()) return;
    const fs::path projectFile = fs::path(folder) / "project.json";
    std::error_code code;
    // The first-run path of another platform, or a folder without a project: nothing to do.
    if (!fs::is_regular_file(projectFile, code)) return;
    std::string error;
    // Runs during construction without guarded(), so no modal box opens; a failure goes only to
    // the log and, for a refused open, to the status bar.
    try {
        if (!editor_->openProject(projectFile, error)) {
            ILX_ERROR("The last project did not open: {}", error);
            ui.statusBar->showMessage(tr("The last project did not open: %1").arg(QString::fromStdString(error)));
            return;
        }
    } catch (const std::exception& failure) {
        ILX_ERROR("The last project did not open: {}", failure.what());
        return;
    }
    projectOpened(QString::fromStdString(projectFile.string()));
    // Marked only after a successful reopen, so the timeline shows it only then.
    startup::mark("last project opened");
}

void VornixRobotWindow::rememberProject(const QString& projectFile) {
    AppSettings& settings = editor_->settings();
    const std::string folder = toPath(projectFile).parent_path().string();
    // The settings file is rewritten only when the folder changes; a failed save puts the old
    // value back and only logs.
    if (settings.lastProjectPath != folder) {
        const std::string before = settings.lastProjectPath;
        settings.lastProjectPath = folder;
        std::string error;
        if (!editor_->saveSettings(error)) {
            settings.lastProjectPath = before;
            ILX_ERROR("The project folder was not recorded: {}", error);
        }
    }
    QSettings store;
    // Most recent first, without duplicates: [B, A, C] after opening A becomes [A, B, C], and the
    // list is cut to 5 entries.
    QStringList recent = store.value(kRecentProjectsKey).toStringList();
    recent.removeAll(projectFile);
    recent.prepend(projectFile);
    while (recent.size() > kRecentProjectsKept) recent.removeLast();
    store.setValue(kRecentProjectsKey, recent);
    rebuildRecentMenu();
}

void VornixRobotWindow::rebuildRecentMenu() {
    // clear() also deletes the actions the menu owns, together with their connections.
    recentMenu_->clear();
    const QStringList recent = QSettings().value(kRecentProjectsKey).toStringList();
    for (const QString& projectFile : recent) {
        QAction* action = recentMenu_->addAction(projectFile);
        // Each action captures its own path, so it still opens that file after the list changes.
        connect(action, &QAction::triggered, this, [this, projectFile] {
            guarded("Open recent project", [this, projectFile] {
                std::string error;
                if (!openProjectFile(projectFile, error)) {
                    showError(tr("Failed to open project") + "\n" + QString::fromStdString(error));
                    return;
                }
                projectOpened(projectFile);
            });
        });
    }
    // An empty list shows a disabled placeholder so the submenu never opens empty.
    if (recent.isEmpty()) recentMenu_->addAction(tr("(none)"))->setEnabled(false);
}

// ---- streaming and mocap ----

bool VornixRobotWindow::connecting() const {
    // Null-checked because the destructor deletes the task early.
    return connectTask_ != nullptr && connectTask_->busy();
}

// Cancels a pending attempt, forgets the endpoint so the status shows "not connected", and closes
// the editor's link.
void VornixRobotWindow::closeMocapConnections() {
    connectTask_->cancel();
    connectedTo_.clear();
    editor_->mocapManager().disconnect();
}

void VornixRobotWindow::startPreview() {
    guarded("Simulate", [this] {
        const fs::path folder = editor_->projectFolder();
        if (folder.empty()) {
            showError(tr("No project is open: open or import one to simulate."));
            return;
        }
        const fs::path configPath = folder / "retarget.json";
        std::string text;
        std::string error;
        // Waits for pending saves so the file checked and handed to the worker holds the last
        // edit.
        editor_->waitForSaves(); // the worker reads the file the last edit is being saved to
        // Checked before anything stops, so a bad file leaves the running stream as it is.
        if (!readStreamingConfig(configPath, text, error)) {
            showError(QString::fromStdString(error));
            return;
        }
        // The worker opens its own connection; the editor's would hold the same UDP port.
        closeMocapConnections();
        const AppSettings settings = editor_->settings();
        // A failed start leaves the editor's mocap link closed; the user must connect again.
        if (!editor_->previewWorker().start(mocapConnectionOptions(settings), configPath, error)) {
            showError(QString::fromStdString(error));
            return;
        }
        // Remembered so connectMocap can refuse a UDP port that the stream already holds.
        streamSettings_ = settings;
        // Resets the rate baseline so the first rate shown counts only this stream's frames.
        lastFramesSent_ = 0;
        lastStatusNs_ = steadyNowNs();
        updateStatusBar();
    });
}

void VornixRobotWindow::connectMocap() {
    guarded("Connect", [this] {
        const AppSettings settings = editor_->settings();
        PreviewWorker& worker = editor_->previewWorker();
        // Refuses only a UDP connect on the stream's own port: with a stream on UDP 7000, settings
        // on UDP 7000 are refused, while TCP or UDP 7001 go ahead.
        if (!settings.serverIP.empty() && !settings.useTCP && worker.running() && !streamSettings_.useTCP &&
            streamSettings_.udpPort == settings.udpPort) {
            showError(tr("The stream uses the local UDP port %1 for its own mocap connection. Disconnect the "
                         "stream first, or connect over TCP.")
                          .arg(settings.udpPort));
            return;
        }
        // Any pending attempt or open link is closed before a new attempt starts.
        closeMocapConnections();
        // An empty server address only disconnects.
        if (!settings.serverIP.empty()) connectTask_->start(editor_->mocapManager().sdk(), settings);
        updateStatusBar();
    });
}

void VornixRobotWindow::finishConnect() {
    guarded("Connect", [this] {
        std::optional<MocapConnectTask::Result> result = connectTask_->take();
        // Returns when the task has no result to hand over.
        if (!result) return;
        const QString endpoint = endpointText(result->settings);
        if (!result->error.empty()) {
            ILX_ERROR("Mocap connection to {} failed: {}", endpoint.toStdString(), result->error);
            updateStatusBar();
            showError(tr("Failed to connect to the mocap server at %1: %2")
                          .arg(endpoint, QString::fromStdString(result->error)));
            return;
        }
        // The connection made on the task's thread is handed to the manager here on the window's
        // side.
        editor_->mocapManager().attach(result->connection, mocapConnectionOptions(result->settings).positionUnit);
        // Set only on success; showStatus uses it to tell a lost link from no link.
        connectedTo_ = endpoint;
        ILX_INFO("Mocap connected to {}", endpoint.toStdString());
        updateStatusBar();
    });
}

void VornixRobotWindow::disconnectMocap() {
    guarded("Disconnect", [this] {
        PreviewWorker& worker = editor_->previewWorker();
        // Stops the stream first, then closes the editor's connections.
        worker.stop();
        closeMocapConnections();
        updateStatusBar();
    });
}

void VornixRobotWindow::startCali() {
    guarded("Calibrate", [this] { editor_->mocapManager().startCalibration(); });
}

void VornixRobotWindow::sendCapture() {
    guarded("Capture", [this] { editor_->mocapManager().requestCapture(); });
}

void VornixRobotWindow::sendFastA() {
    guarded("FastA", [this] { editor_->mocapManager().requestFastA(); });
}

// ---- view ----

void VornixRobotWindow::viewToggleGrid() {
    guarded("Grid", [this] { editor_->toggleGrid(); });
}

void VornixRobotWindow::viewToggleJoints() {
    guarded("Output", [this] { editor_->toggleRobotPanel(); });
}

void VornixRobotWindow::viewToggleWireframe() {
    guarded("WireFrame", [this] { editor_->toggleWireframe(); });
}

void VornixRobotWindow::viewToggleJointMapping() {
    guarded("Mapping", [this] {
        // Without a loaded robot there is nothing to map, and the command does nothing.
        if (!editor_->robotLoaded()) return;
        // Rebuilt on each opening, because projectOpened clears the tree.
        jointTree_->rebuild();
        jointTree_->show();
        jointTree_->raise();
    });
}

void VornixRobotWindow::showBoneList() {
    guarded("BoneList", [this] {
        // Made on first use and reused afterwards; the window owns it.
        if (boneList_ == nullptr) boneList_ = new BoneListWidget(robotEditor_, this);
        boneList_->show();
        // Moved back to the same place each time it is shown.
        boneList_->move(20, 100);
    });
}

void VornixRobotWindow::openSettings() {
    // The flow shows its own boxes for load, save and port problems; guarded() catches only
    // throws.
    guarded("Settings", [this] { runMocapSettingsFlow(this, *editor_); });
}

void VornixRobotWindow::showAbout() {
    guarded("About", [this] {
        QMessageBox::about(this, tr("About"),
                           tr("%1\nVersion %2").arg(QString::fromUtf8(kWindowTitle), QStringLiteral(VORNIX_VERSION)));
    });
}

// ---- status bar ----

void VornixRobotWindow::updateStatusBar() {
    // Also the status timer's slot: nothing may leave it, and a box every half second would
    // bury the window, so a failure is only logged.
    try {
        // Called from the constructor, from the commands and from the 500 ms timer.
        showStatus();
    } catch (const std::exception& error) {
        ILX_ERROR("Status bar update failed: {}", error.what());
    } catch (...) {
        ILX_ERROR("Status bar update failed");
    }
}

void VornixRobotWindow::showStatus() {
    if (!editor_) {
        mocapStatus_->setText(tr("No editor"));
        streamStatus_->clear();
        return;
    }
    const MocapManager& mocap = editor_->mocapManager();
    // Checked in order: an attempt in progress, a link the manager holds, a link that failed under
    // the user, then no link.
    if (connecting()) {
        mocapStatus_->setText(tr("Mocap: connecting to %1").arg(endpointText(connectTask_->pendingSettings())));
    } else if (mocap.connected()) {
        mocapStatus_->setText(mocap.connectionLost() ? tr("Mocap: lost (%1)").arg(connectedTo_)
                                                     : tr("Mocap: connected to %1").arg(connectedTo_));
    } else if (!connectedTo_.isEmpty()) {
        // The editor closed a link that failed under it; the user has not disconnected.
        mocapStatus_->setText(tr("Mocap: lost (%1)").arg(connectedTo_));
    } else {
        mocapStatus_->setText(tr("Mocap: not connected"));
    }

    const PreviewStatus status = editor_->previewWorker().status();
    const std::int64_t nowNs = steadyNowNs();
    switch (status.state) {
    case PreviewState::Idle: streamStatus_->setText(tr("Stream: off")); break;
    case PreviewState::Starting: streamStatus_->setText(tr("Stream: starting")); break;
    case PreviewState::Streaming: {
        // Example: 1200 frames sent now, 950 at the last call 0.5 s ago, gives 500.0 frames/s; a
        // counter that went down gives 0.
        const double seconds = static_cast<double>(nowNs - lastStatusNs_) * 1e-9;
        const double rate =
            seconds > 0.0 && status.framesSent >= lastFramesSent_
                ? static_cast<double>(status.framesSent - lastFramesSent_) / seconds
                : 0.0;
        QString text = tr("Stream: %1 frames/s").arg(rate, 0, 'f', 1);
        // Only a lost or stalled mocap link is added to the stream text.
        if (status.mocap == MocapLinkState::Lost || status.mocap == MocapLinkState::Stalled) {
            text += tr(", mocap %1").arg(QString::fromUtf8(toString(status.mocap)));
        }
        streamStatus_->setText(text);
        break;
    }
    case PreviewState::Stopped: streamStatus_->setText(tr("Stream: stopped")); break;
    case PreviewState::Failed:
        streamStatus_->setText(tr("Stream: stopped: %1").arg(QString::fromStdString(status.lastError)));
        break;
    }
    // The baseline is updated on every call in every state, so the rate covers the time since the
    // last call.
    lastFramesSent_ = status.framesSent;
    lastStatusNs_ = nowNs;
}

// ---- closing ----

void VornixRobotWindow::closeEvent(QCloseEvent* event) {
    // Set first so that tick, scheduleTick and the message listener stop before the editor shuts
    // down.
    closing_ = true;
    frameTimer_->stop();
    statusTimer_->stop();
    if (editor_) {
        try {
            editor_->waitForSaves(); // a mapping change still being saved is written before the window goes
            editor_->stop();
            // Cancels a pending connect before the manager's link is closed.
            connectTask_->cancel();
            editor_->mocapManager().disconnect();
            // The stream ends with the window: no thread outlives it.
            editor_->previewWorker().stop();
            // Waits for the worker's thread to end before the window goes.
            editor_->previewWorker().wait();
        } catch (const std::exception& error) {
            ILX_ERROR("Closing: {}", error.what());
        } catch (...) {
            ILX_ERROR("Closing: unknown error");
        }
    }
    // The close is accepted even if a shutdown step threw; that step was only logged.
    event->accept();
}

} // namespace oru
