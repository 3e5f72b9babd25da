#pragma once

#include "app/AppSettings.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace oru {

class MocapManager;
class PreviewWorker;

// What the main window asks of the editor behind its view: the settings record, the mocap
// manager, the streaming worker, the project operations, the view toggles and the frames.
// Every operation runs on the GUI thread. Operations that can fail return false with the
// reason in `error` and leave the editor as it was.
class WindowEditor {
public:
    virtual ~WindowEditor() = default;

    virtual AppSettings& settings() = 0;
    // Brings the record up to date from "settings.json" (creating the file when missing).
    virtual bool loadSettings(std::string& error) = 0;
    virtual bool saveSettings(std::string& error) = 0;

    virtual MocapManager& mocapManager() = 0;
    virtual PreviewWorker& previewWorker() = 0;

    // A 3D scene exists: importing, the mapping and the view toggles need one.
    virtual bool hasScene() const = 0;
    virtual bool createProject(const std::string& name, const std::filesystem::path& urdfPath,
                               const std::filesystem::path& rootPath, std::string& error) = 0;
    virtual bool openProject(const std::filesystem::path& projectFilePath, std::string& error) = 0;
    // The open project's folder; empty while no project is open.
    virtual std::filesystem::path projectFolder() const = 0;
    virtual bool robotLoaded() const = 0;

    virtual void toggleGrid() = 0;
    virtual void toggleWireframe() = 0;
    virtual void toggleRobotPanel() = 0;

    // Waits (bounded) for the project's background saves; a time-out is logged.
    virtual void waitForSaves() = 0;

    // Runs the frame that is due, if any, and says how long until the next one is.
    virtual std::chrono::milliseconds tick() = 0;
    // Later ticks do nothing.
    virtual void stop() = 0;
};

} // namespace oru
