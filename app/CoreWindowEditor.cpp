/*
 * Implements the window editor that has no scene. The constructor wires one Robot into the project
 * and the mocap manager and loads the settings, tick polls mocap while connected, and the
 * destructor shuts down the streaming worker. Project and settings calls forward to their helpers
 * and copy out any error text.
 */
#include "app/CoreWindowEditor.h"

#include "app/WindowSettings.h"


namespace oru {
namespace fs = std::filesystem;

namespace {

// How often the manager is polled without a scene to draw: the rate of the editor's frames.
constexpr std::chrono::milliseconds kPollInterval{11};

} // namespace

// project_ and mocap_ hold robot_ by reference and pointer; robot_ is declared before them, so it
// is already constructed.
CoreWindowEditor::CoreWindowEditor(fs::path applicationDirectory, PreviewWorkerOptions streaming)
    : applicationDirectory_(std::move(applicationDirectory)),
      project_(robot_),
      mocap_(&robot_, streaming.sdk),
      worker_(streaming) {
    // Qualified so the free function is called rather than the member loadSettings(std::string&).
    // Its result is ignored, so on failure settings_ keeps its defaults.
    oru::loadSettings(settings_, applicationDirectory_);
}

CoreWindowEditor::~CoreWindowEditor() {
    // The worker is stopped and joined before any member is destroyed.
    worker_.stop();
    worker_.wait();
}

bool CoreWindowEditor::loadSettings(std::string& error) {
    return loadWindowSettings(settings_, applicationDirectory_, error);
}

bool CoreWindowEditor::saveSettings(std::string& error) {
    return saveWindowSettings(settings_, applicationDirectory_, error);
}

bool CoreWindowEditor::createProject(const std::string& name, const fs::path& urdfPath, const fs::path& rootPath,
                                     std::string& error) {
    if (project_.createProject(name, urdfPath, rootPath)) return true;
    error = project_.lastError();
    return false;
}

bool CoreWindowEditor::openProject(const fs::path& projectFilePath, std::string& error) {
    if (project_.openProject(projectFilePath)) return true;
    error = project_.lastError();
    return false;
}

std::chrono::milliseconds CoreWindowEditor::tick() {
    // After stop(), the caller is asked to wait a second before the next tick.
    if (!running_) return std::chrono::milliseconds(1000);
    if (mocap_.connected()) {
        mocap_.pollEvents();
        robot_.step(0.0f);
    }
    return kPollInterval;
}

} // namespace oru
