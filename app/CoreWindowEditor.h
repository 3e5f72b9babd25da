#pragma once

#include "app/RobotProject.h"
#include "app/WindowEditor.h"
#include "mocap/MocapManager.h"
#include "output/PreviewWorker.h"
#include "retarget/Robot.h"

#include <filesystem>

namespace oru {

// The window's editor without a 3D scene: the settings record, the mocap manager feeding a
// Robot, the streaming worker, and the project operations with nothing to show the robot in.
// It serves where no 3D view can be had: projects are made and opened, mocap and streaming
// work, the robot is not drawn.
class CoreWindowEditor final : public WindowEditor {
public:
    // "settings.json" lives in `applicationDirectory`; loaded once here. The mocap manager
    // uses the streaming options' SDK too.
    explicit CoreWindowEditor(std::filesystem::path applicationDirectory, PreviewWorkerOptions streaming = {});
    ~CoreWindowEditor() override;

    AppSettings& settings() override { return settings_; }
    bool loadSettings(std::string& error) override;
    bool saveSettings(std::string& error) override;
    MocapManager& mocapManager() override { return mocap_; }
    PreviewWorker& previewWorker() override { return worker_; }

    bool hasScene() const override { return false; }
    bool createProject(const std::string& name, const std::filesystem::path& urdfPath,
                       const std::filesystem::path& rootPath, std::string& error) override;
    bool openProject(const std::filesystem::path& projectFilePath, std::string& error) override;
    std::filesystem::path projectFolder() const override { return project_.projectFolder(); }
    bool robotLoaded() const override { return false; }

    void toggleGrid() override {}
    void toggleWireframe() override {}
    void toggleRobotPanel() override {}

    std::chrono::milliseconds tick() override;
    void waitForSaves() override { project_.waitForSaves(); }
    void stop() override { running_ = false; }

private:
    std::filesystem::path applicationDirectory_;
    AppSettings settings_;
    Robot robot_;
    RobotProject project_;
    MocapManager mocap_;
    PreviewWorker worker_;
    bool running_ = true;
};

} // namespace oru
