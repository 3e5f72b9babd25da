#pragma once

#include "app/ProjectInfo.h"
#include "retarget/RetargetConfig.h"
#include "robot/UrdfModel.h"

#include "engine/src/core/FileSaver.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace oru {

class Robot;

// What a window adds to a project: the robot in the 3D view. Every member may be empty, which
// is how vornix-project runs without a screen.
struct RobotProjectView {
    // Builds the robot of `model` (read from `urdfPath`) whose meshes lie in `projectFolder`,
    // writing its joint names and limits into `config`. False: the open fails.
    std::function<bool(const UrdfModel& model, const std::filesystem::path& urdfPath,
                       const std::filesystem::path& projectFolder, RetargetConfig& config)>
        loadRobot;
    std::function<void()> clearRobot;                                 // removes the robot shown now
    std::function<void(const std::filesystem::path&)> setProjectFolder; // the mesh lookup's second root
    std::function<void()> resetCamera;
};

// Where the background saves of "retarget.json" stand (RobotProject::queueRetargetSave).
struct RetargetSaveStatus {
    bool pending = false; // the newest text queued is not written yet
    std::string error;    // why the last save that finished failed; cleared by a later success
};

// The open project: its folder, "project.json", the robot description, and the retarget
// configuration of the Robot it serves. Used on one thread (the GUI thread in the window).
//
// "retarget.json" can be replaced in the background (queueRetargetSave): everything that reads
// or replaces a project file, opens or creates a project, first waits for those saves.
//
// Nothing throws. A failure logs one error line, keeps its text for lastError() and returns
// false; the project open before stays open, with its paths, robot and configuration.
class RobotProject {
public:
    explicit RobotProject(Robot& robot, RobotProjectView view = {});

    // Makes rootPath / name from the description `urdfPath`: the package's mesh folder
    // ("../meshes" beside the description's folder, else "meshes" in it; none needed when the
    // description names no mesh) copied in, the description copied, "retarget.json" with the
    // Robot's current configuration and "project.json". The description is read first; any
    // failure after the folder was made removes it again. On success the project is the
    // current one, its robot not loaded yet (openProject on its "project.json" does that).
    bool createProject(const std::string& name, const std::filesystem::path& urdfPath,
                       const std::filesystem::path& rootPath);

    // Opens the project whose "project.json" is `projectFilePath`. "project.json", its
    // "retarget.json" and the description it names (a regular file inside the folder) are all
    // read and checked before anything changes; then the robot shown is replaced, the
    // configuration loaded, the description's joints written into it and "retarget.json"
    // rewritten. A folder that cannot be written opens with a warning (lastWarnings()).
    bool openProject(const std::filesystem::path& projectFilePath);

    // Writes "project.json", then "retarget.json". True (nothing done) with no project.
    bool saveProject();
    // Replaces "retarget.json" in the project folder with the Robot's configuration.
    bool saveRetargetConfig();
    // The same on the saver's thread: the text is made here and handed over with the path of
    // the open project's "retarget.json"; collectSaveOutcomes() brings the outcome. False (no
    // project, a read-only file, the saver not started) with lastError() saying why.
    bool queueRetargetSave();
    // Takes the outcomes of the background saves into retargetSaveStatus(); a failure is
    // logged.
    void collectSaveOutcomes();
    const RetargetSaveStatus& retargetSaveStatus() const { return saveStatus_; }
    // Waits (at most kSaveWaitTimeout) for the background saves and collects their outcomes;
    // false, with a warning logged and kept in lastWarnings(), when they are still running.
    bool waitForSaves();
    static constexpr std::chrono::milliseconds kSaveWaitTimeout{10000};

    const std::string& lastError() const { return lastError_; }
    const std::vector<std::string>& lastWarnings() const { return lastWarnings_; }

    const std::filesystem::path& projectFolder() const { return projectFolder_; }
    const std::filesystem::path& projectFile() const { return projectFile_; }
    const ProjectInfo& info() const { return info_; }
    // The description of the open project's robot; empty until an open succeeds.
    const UrdfModel& model() const { return model_; }
    bool robotLoaded() const { return robotLoaded_; }

private:
    bool fail(std::string message);
    void warn(std::string message);
    bool writeRetargetFile(std::string& why) const;
    // Before another project is opened or made: a failed background save becomes a warning.
    void reportFailedSave();
    bool copyMeshFolder(const UrdfModel& model, const std::filesystem::path& urdfPath,
                        const std::filesystem::path& projectDir);

    Robot& robot_;
    RobotProjectView view_;
    std::filesystem::path projectFolder_;
    std::filesystem::path projectFile_;
    ProjectInfo info_;
    UrdfModel model_;
    bool robotLoaded_ = false;
    std::string lastError_;
    std::vector<std::string> lastWarnings_;
    std::uint64_t lastRetargetTicket_ = 0;
    RetargetSaveStatus saveStatus_;
    bool failedSaveReported_ = false;
    ilx::FileSaver saver_; // last: it writes what is queued before the project goes
};

// The project name for a description file: its file name without the last extension
// ("my.robot.urdf" gives "my.robot").
std::string projectNameFor(const std::filesystem::path& urdfPath);

// Why `name` cannot name a project folder (empty, not UTF-8, ".", "..", or holding a
// separator or a NUL), or "" when it can.
std::string projectNameProblem(const std::string& name);

} // namespace oru
