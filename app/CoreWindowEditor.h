#pragma once

#include "app/WindowEditor.h"
#include "mocap/MocapManager.h"
#include "output/PreviewWorker.h"

#include <filesystem>

namespace oru {

// The window's editor without a 3D scene: the settings record, the mocap manager and the
// streaming worker, and projects opened for streaming only ("project.json" and
// "retarget.json" checked, no robot loaded). It serves where no 3D view can be had.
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
    std::filesystem::path projectFolder() const override { return projectFolder_; }
    bool robotLoaded() const override { return false; }

    void toggleGrid() override {}
    void toggleWireframe() override {}
    void toggleRobotPanel() override {}

    std::chrono::milliseconds tick() override;
    void stop() override { running_ = false; }

private:
    std::filesystem::path applicationDirectory_;
    AppSettings settings_;
    MocapManager mocap_;
    PreviewWorker worker_;
    std::filesystem::path projectFolder_;
    bool running_ = true;
};

} // namespace oru
