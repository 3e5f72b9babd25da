#pragma once

#include "app/RobotProject.h"
#include "app/WindowEditor.h"
#include "editor/RobotSceneLoader.h"

namespace oru {

class RobotEditor;

// The window's editor over the 3D robot editor of the view: its settings, mocap manager,
// streaming worker and toggles, and the project operations with the robot built in its scene.
class RobotEditorWindowEditor final : public WindowEditor {
public:
    // `editor` (owned by the view) outlives this object.
    explicit RobotEditorWindowEditor(RobotEditor& editor);
    ~RobotEditorWindowEditor() override;

    AppSettings& settings() override;
    bool loadSettings(std::string& error) override;
    bool saveSettings(std::string& error) override;
    MocapManager& mocapManager() override;
    PreviewWorker& previewWorker() override;

    bool hasScene() const override { return true; }
    bool createProject(const std::string& name, const std::filesystem::path& urdfPath,
                       const std::filesystem::path& rootPath, std::string& error) override;
    bool openProject(const std::filesystem::path& projectFilePath, std::string& error) override;
    std::filesystem::path projectFolder() const override;
    bool robotLoaded() const override;

    void toggleGrid() override;
    void toggleWireframe() override;
    void toggleRobotPanel() override;

    std::chrono::milliseconds tick() override;
    void waitForSaves() override;
    void stop() override;

private:
    RobotEditor& editor_;  // owns the project, the robot it shows and its posing
};

} // namespace oru
