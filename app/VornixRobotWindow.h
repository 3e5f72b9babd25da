#pragma once

#include "app/AppSettings.h"
#include "app/EditorView.h"
#include "ui_VornixRobotWindow.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>

class QLabel;
class QTimer;

namespace oru {

class BoneListWidget;
class JointTree;
class MocapConnectTask;
class RobotEditor;

// Where the window gets its view and its project root; tests put their own here.
struct WindowOptions {
    std::function<EditorView(QWidget* parent)> createView = createEditorView;
    QString robotsRoot;  // empty: the application's folder + "/../../robots"
};

// The main window: the 3D view in the middle, the user's commands in the menus and the tool
// bar, the mocap and stream states in the status bar. Every command either works or says why
// in an "Error" box, and leaves the editor as it was when it fails.
class VornixRobotWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit VornixRobotWindow(QWidget* parent = nullptr, WindowOptions options = {});
    ~VornixRobotWindow() override;

    Ui::VornixRobotWindowClass ui;

    WindowEditor* editor() const { return editor_.get(); }
    RobotEditor* robotEditor() const { return robotEditor_; }  // null without the 3D view
    const QString& robotsRoot() const { return robotsRoot_; }
    JointTree* jointTree() const { return jointTree_; }
    BoneListWidget* boneList() const { return boneList_; }
    QMenu* recentProjectsMenu() const { return recentMenu_; }
    // True while a mocap connection is being opened off the GUI thread.
    bool connecting() const;

public slots:
    void tick();
    void importUrdf();
    void openRobot();
    void startPreview();
    void viewToggleGrid();
    void viewToggleJoints();
    void viewToggleWireframe();
    void viewToggleJointMapping();
    void connectMocap();
    void disconnectMocap();
    void openSettings();
    void showBoneList();
    void startCali();
    void sendCapture();
    void sendFastA();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Runs `command`; an exception is logged and shown in an "Error" box instead of leaving
    // the slot.
    void guarded(const char* commandName, const std::function<void()>& command);
    void showError(const QString& text);
    void connectActions();
    void updateActionStates();
    void finishConnect();
    // Waits for an open in progress and closes it, then closes the manager's connection.
    void closeMocapConnections();
    bool openProjectFile(const QString& projectFile, std::string& error);
    void projectOpened(const QString& projectFile);
    void reopenLastProject();
    void rememberProject(const QString& projectFile);
    void rebuildRecentMenu();
    void updateStatusBar();
    void showStatus();
    // A frame threw: the mocap link is closed and an "Error" box queued.
    void frameFailed(const QString& reason) noexcept;
    // Logs the start-up timeline at the first frame drawn.
    void noteFirstFrame();
    void scheduleTick(int delayMs);
    void showAbout();

    std::unique_ptr<WindowEditor> editor_;
    RobotEditor* robotEditor_ = nullptr;  // owned by the view
    QWidget* view_ = nullptr;
    QTimer* frameTimer_ = nullptr;
    QTimer* statusTimer_ = nullptr;
    JointTree* jointTree_ = nullptr;
    BoneListWidget* boneList_ = nullptr;  // null until first shown
    MocapConnectTask* connectTask_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QLabel* mocapStatus_ = nullptr;
    QLabel* streamStatus_ = nullptr;
    QString robotsRoot_;
    QString connectedTo_;                // "host:port" of the open mocap connection
    AppSettings streamSettings_;         // the settings the running stream was started with
    std::uint64_t lastFramesSent_ = 0;   // for the stream's rate in the status bar
    std::int64_t lastStatusNs_ = 0;
    bool closing_ = false;
};

} // namespace oru
