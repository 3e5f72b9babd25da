/*
 * Adapts the RobotEditor to the WindowEditor interface by forwarding each call. Settings, mocap
 * and preview access go to the editor. Loading and saving settings go to the window settings file
 * in the editor's application folder. Project calls go to its RobotProject, and a false result
 * there turns into the project's lastError text. tick runs one round of the engine and tells the
 * caller how long to wait before the next one.
 */
#include "app/RobotEditorWindowEditor.h"

#include "app/EngineTicker.h"
#include "app/WindowSettings.h"
#include "editor/RobotEditor.h"
#include "engine/src/resources/ResourceManager.h"

namespace oru {
namespace fs = std::filesystem;

namespace {

// With no engine application running frames, the window looks again this often.
constexpr std::chrono::milliseconds kIdleTickInterval{100};

} // namespace

RobotEditorWindowEditor::RobotEditorWindowEditor(RobotEditor& editor) : editor_(editor) {}

RobotEditorWindowEditor::~RobotEditorWindowEditor() = default;

AppSettings& RobotEditorWindowEditor::settings() {
    return editor_.settings();
}

bool RobotEditorWindowEditor::loadSettings(std::string& error) {
    return loadWindowSettings(editor_.settings(), editor_.applicationDirectory(), error);
}

bool RobotEditorWindowEditor::saveSettings(std::string& error) {
    return saveWindowSettings(editor_.settings(), editor_.applicationDirectory(), error);
}

MocapManager& RobotEditorWindowEditor::mocapManager() {
    return editor_.mocapManager();
}

PreviewWorker& RobotEditorWindowEditor::previewWorker() {
    return editor_.previewWorker();
}

bool RobotEditorWindowEditor::createProject(const std::string& name, const fs::path& urdfPath,
                                            const fs::path& rootPath, std::string& error) {
    // error receives the project's lastError text, which the project clears at the start of each
    // create or open.
    if (editor_.project().createProject(name, urdfPath, rootPath)) return true;
    error = editor_.project().lastError();
    return false;
}

fs::path RobotEditorWindowEditor::projectFolder() const {
    return editor_.project().projectFolder();
}

bool RobotEditorWindowEditor::robotLoaded() const {
    return editor_.robotScene().loaded;
}

bool RobotEditorWindowEditor::openProject(const fs::path& projectFilePath, std::string& error) {
    if (editor_.project().openProject(projectFilePath)) return true;
    error = editor_.project().lastError();
    return false;
}

void RobotEditorWindowEditor::toggleGrid() {
    editor_.toggleGrid();
}

void RobotEditorWindowEditor::toggleWireframe() {
    editor_.toggleWireframe();
}

void RobotEditorWindowEditor::toggleRobotPanel() {
    editor_.toggleRobotPanel();
}

std::chrono::milliseconds RobotEditorWindowEditor::tick() {
    ilx::App::tickAll();  // catches and logs a frame's exceptions
    const int delayMs = engineTickDelayMs();
    // A negative delay means no engine application is running frames, so the idle interval
    // applies; for example, -1 gives 100 ms and 16 gives 16 ms.
    return delayMs < 0 ? kIdleTickInterval : std::chrono::milliseconds(delayMs);
}

void RobotEditorWindowEditor::waitForSaves() {
    editor_.project().waitForSaves();
}

void RobotEditorWindowEditor::stop() {
    editor_.stop();
}

} // namespace oru
