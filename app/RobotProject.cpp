/*
 * Creates, opens and saves robot projects: a folder holding the URDF copy, its meshes,
 * project.json and retarget.json. createProject checks the name and description, builds the folder
 * and removes it again on any later failure. openProject reads and checks everything before it
 * touches the open project, then commits through the view callbacks and the Robot. Retarget
 * configuration saves go either straight to disk or through the background saver, whose outcomes
 * are collected into saveStatus_ at each wait. Each create, open and direct save waits for queued
 * saves first, so an older text never lands after a newer one. Errors land in lastError_ and
 * warnings in lastWarnings_, and both are logged.
 */
#include "app/RobotProject.h"

#include "app/UrdfJointConfig.h"
#include "retarget/Robot.h"
#include "robot/UrdfReader.h"
#include "robot/UrdfText.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

namespace oru {
namespace fs = std::filesystem;

namespace {

// True when any geom of any body is a mesh; this decides whether a missing mesh folder is an
// error.
bool referencesMeshes(const UrdfModel& model) {
    return std::any_of(model.bodies.begin(), model.bodies.end(), [](const UrdfBody& body) {
        return std::any_of(body.geoms.begin(), body.geoms.end(),
                           [](const UrdfGeom& geom) { return geom.type == UrdfGeomType::Mesh; });
    });
}

// "urdfFile" must name a regular file inside the folder: no absolute path, no "..", no link
// leading out. Returns the file, or "" with the reason.
fs::path descriptionInside(const fs::path& folder, const std::string& urdfFile, std::string& why) {
    const fs::path relative(urdfFile);
    if (urdfFile.empty()) {
        why = "\"urdfFile\" is empty";
        return {};
    }
    // Rejected on the text alone: an absolute path or any ".." component, such as
    // "sub/../../x.urdf", fails before the file system is asked.
    if (relative.is_absolute() || std::any_of(relative.begin(), relative.end(), [](const fs::path& p) { return p == ".."; })) {
        why = fmt::format("\"urdfFile\" {} does not lie inside the project folder", urdfFile);
        return {};
    }
    std::error_code error;
    const fs::path file = folder / relative;
    // Both paths are resolved through links; a file that does not exist gives an empty real path,
    // which then fails the regular-file test.
    const fs::path real = fs::canonical(file, error);
    const fs::path realFolder = fs::canonical(folder, error);
    if (error || !fs::is_regular_file(real, error)) {
        why = fmt::format("robot description {} is not a file", file.string());
        return {};
    }
    // real must begin with every component of realFolder. For a folder of /p/proj,
    // /p/proj/robot.urdf passes, while /p/other/robot.urdf fails at "other".
    auto it = real.begin();
    for (const fs::path& part : realFolder) {
        if (it == real.end() || *it != part) {
            why = fmt::format("robot description {} leads out of the project folder", file.string());
            return {};
        }
        ++it;
    }
    // The unresolved path is returned; the check above only vets where it leads.
    return file;
}

} // namespace

// The stem drops the folders and the last extension: /x/g1.urdf gives g1.
std::string projectNameFor(const fs::path& urdfPath) { return urdfPath.stem().string(); }

std::string projectNameProblem(const std::string& name) {
    if (name.empty())
        return "the project name is empty";
    if (!isValidUtf8(name))
        return "the project name is not UTF-8 text";
    // The view has three characters, so the NUL byte is part of the set; "." and ".." would name
    // the current and parent folders.
    if (name == "." || name == ".." || name.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
        return fmt::format("\"{}\" cannot name a folder", name);
    return {};
}

RobotProject::RobotProject(Robot& robot, RobotProjectView view) : robot_(robot), view_(std::move(view)) {}

// Logs the message, keeps it for lastError and returns false, so callers can return fail(...)
// directly.
bool RobotProject::fail(std::string message) {
    ILX_ERROR("{}", message);
    lastError_ = std::move(message);
    return false;
}

void RobotProject::warn(std::string message) {
    ILX_WARN("{}", message);
    lastWarnings_.push_back(std::move(message));
}

bool RobotProject::copyMeshFolder(const UrdfModel& model, const fs::path& urdfPath, const fs::path& projectDir) {
    // A bare file name has an empty parent; the current folder is searched in that case.
    const fs::path urdfFolder = urdfPath.parent_path().empty() ? fs::path(".") : urdfPath.parent_path();
    // The mesh folder is looked for beside the description's folder first, then inside it; the
    // first one that copies wins.
    const fs::path candidates[] = {urdfFolder / "../meshes", urdfFolder / "meshes"};
    std::string why;
    std::error_code error;
    for (const fs::path& source : candidates) {
        if (!fs::is_directory(source, error))
            continue;
        if (ilx::copyTree(source, projectDir, &why))
            return true;
        ILX_WARN("Mesh folder {} not copied: {}", source.string(), why);
    }
    // why stays empty only when no candidate folder existed, so only then can a description
    // without meshes pass.
    if (why.empty() && !referencesMeshes(model))
        return true; // a description of primitives needs no mesh folder
    return fail(fmt::format("Failed to copy stl meshes directory: {} -> {}{}", candidates[1].string(),
                            projectDir.string(), why.empty() ? std::string(": no mesh folder") : ": " + why));
}

bool RobotProject::createProject(const std::string& name, const fs::path& urdfPath, const fs::path& rootPath) {
    lastError_.clear();
    lastWarnings_.clear();
    // Queued saves of the previous project are finished, and any failure among them is reported,
    // before the new one starts.
    waitForSaves();
    reportFailedSave();
    if (std::string problem = projectNameProblem(name); !problem.empty())
        return fail(fmt::format("Invalid project name: {}", problem));

    UrdfModel model;
    std::string error;
    if (!readUrdfFile(urdfPath, model, error))
        return fail(fmt::format("Load urdf model error: {}", error));
    for (const std::string& warning : model.warnings)
        warn(warning);

    std::error_code ec;
    if (!fs::is_directory(rootPath, ec))
        return fail(fmt::format("Project path does not exist: {}", rootPath.string()));
    const fs::path projectDir = rootPath / name;
    // symlink_status also sees a dangling link; an error other than "no such file" counts as taken
    // too, so nothing is overwritten.
    if (fs::exists(fs::symlink_status(projectDir, ec)) || (ec && ec != std::errc::no_such_file_or_directory))
        return fail(fmt::format("Project already exists: {}", projectDir.string()));
    // create_directory returns false when the folder appeared in the meantime, and that also
    // fails.
    if (!fs::create_directory(projectDir, ec) || ec)
        return fail(fmt::format("Failed to create project directory: {}", projectDir.string()));

    // From here on a failure takes the folder away again: no half-made project stays behind.
    const auto abandon = [&](bool result) {
        std::error_code ignored;
        // Errors while removing are ignored; the failure already recorded is what gets reported.
        fs::remove_all(projectDir, ignored);
        return result;
    };
    if (!copyMeshFolder(model, urdfPath, projectDir))
        return abandon(false);
    const fs::path urdfCopy = projectDir / urdfPath.filename();
    if (!fs::copy_file(urdfPath, urdfCopy, fs::copy_options::overwrite_existing, ec) || ec) {
        fail(fmt::format("Failed to copy urdf file: {} -> {}", urdfPath.string(), projectDir.string()));
        return abandon(false);
    }

    // urdfFile records the bare file name, which matches where the copy was placed.
    ProjectInfo info{name, urdfPath.filename().string()};
    try {
        ilx::writeTextFile(projectDir / kRetargetFileName, writeRetargetConfig(robot_.config()));
        ilx::writeTextFile(projectDir / kProjectFileName, projectInfoToJsonText(info));
    } catch (const std::exception& e) {
        fail(e.what());
        return abandon(false);
    }

    projectFolder_ = projectDir;
    projectFile_ = projectDir / kProjectFileName;
    info_ = std::move(info);
    // The new project has no robot in the scene yet: the model is cleared, and robotLoaded_ stays
    // false until the project is opened.
    model_ = UrdfModel{};
    robotLoaded_ = false;
    if (view_.setProjectFolder)
        view_.setProjectFolder(projectFolder_);
    return true;
}

bool RobotProject::openProject(const fs::path& projectFilePath) {
    lastError_.clear();
    lastWarnings_.clear();
    // A change still being saved lands in its own project's file before anything is read.
    waitForSaves();
    reportFailedSave();
    std::error_code ec;
    if (!fs::exists(projectFilePath, ec))
        return fail(fmt::format("Project file does not exist: {}", projectFilePath.string()));

    // Everything is read and checked first; the open project changes only after that.
    ProjectInfo info;
    try {
        info = projectInfoFromJsonText(ilx::readTextFile(projectFilePath));
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to parse project file: {}", e.what()));
    }
    // absolute gives a usable folder even for a bare "project.json", whose parent path would be
    // empty.
    const fs::path folder = fs::absolute(projectFilePath, ec).parent_path();
    const fs::path retargetFile = folder / kRetargetFileName;
    std::string retargetText;
    try {
        retargetText = ilx::readTextFile(retargetFile);
    } catch (const std::exception& e) {
        return fail(fmt::format("Failed to read retarget configuration: {}", e.what()));
    }
    // Parsed into a spare configuration only to check it; the Robot gets the text later.
    RetargetConfig spare;
    std::string error;
    // Checked because the text is later passed as a C string, where a NUL byte would cut it short
    // without notice.
    if (retargetText.find('\0') != std::string::npos)
        return fail(fmt::format("Failed to load retarget configuration {}: it holds a NUL byte", retargetFile.string()));
    if (!readRetargetConfig(retargetText, spare, error))
        return fail(fmt::format("Failed to load retarget configuration {}: {}", retargetFile.string(), error));
    const fs::path urdfPath = descriptionInside(folder, info.urdfFile, error);
    if (urdfPath.empty())
        return fail(fmt::format("Load urdf model error: {}", error));
    UrdfModel model;
    if (!readUrdfFile(urdfPath, model, error))
        return fail(fmt::format("Load urdf model error: {}", error));
    for (const std::string& warning : model.warnings)
        warn(warning);

    // Commit.
    if (view_.clearRobot)
        view_.clearRobot();
    // From here on the open project is being replaced; a failure past this point leaves no robot
    // loaded.
    robotLoaded_ = false;
    if (!robot_.loadConfig(retargetText.c_str())) // checked above; only memory could fail it
        return fail(fmt::format("Failed to load retarget configuration {}", retargetFile.string()));
    projectFolder_ = folder;
    // The project file keeps its own name, which need not be project.json.
    projectFile_ = folder / projectFilePath.filename();
    info_ = std::move(info);
    model_ = std::move(model);
    if (view_.setProjectFolder)
        view_.setProjectFolder(projectFolder_);
    // The scene builds the robot from model_ and the folder set just before; without a loadRobot
    // callback the robot still counts as loaded.
    if (view_.loadRobot && !view_.loadRobot(model_, urdfPath, projectFolder_, robot_.config()))
        return fail(fmt::format("Load urdf model error: the robot of {} could not be built", urdfPath.string()));
    // Runs before the rewrite below, so the file written reflects its result.
    applyUrdfJoints(model_, robot_.config());
    robotLoaded_ = true;

    // Rewritten so the file carries the description's joints; a folder that cannot be
    // written still opens (a project on a read-only share is worth looking at).
    if (std::string why; !writeRetargetFile(why))
        warn(fmt::format("The project opens read-only: {}", why));
    if (view_.resetCamera)
        view_.resetCamera();
    return true;
}

bool RobotProject::saveProject() {
    // With no project open there is nothing to write, and that counts as success.
    if (projectFile_.empty())
        return true;
    waitForSaves();
    try {
        ilx::writeTextFile(projectFile_, projectInfoToJsonText(info_));
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // project.json is written first, so a failure there keeps retarget.json from being written.
    return saveRetargetConfig();
}

bool RobotProject::writeRetargetFile(std::string& why) const {
    try {
        // Writes synchronously on the caller's thread; the method only reads the configuration.
        ilx::writeTextFile(projectFolder_ / kRetargetFileName, writeRetargetConfig(robot_.config()));
    } catch (const std::exception& e) {
        why = e.what();
        return false;
    }
    return true;
}

bool RobotProject::saveRetargetConfig() {
    if (projectFolder_.empty())
        return fail("No project is open");
    waitForSaves(); // an older text queued must not land after this one
    std::string why;
    // fail returns false, so this yields true only when the write succeeded, and records why
    // otherwise.
    return writeRetargetFile(why) || fail(why);
}

bool RobotProject::queueRetargetSave() {
    if (projectFolder_.empty())
        return fail("No project is open");
    const fs::path file = projectFolder_ / kRetargetFileName;
    // Told at once, as the write itself would refuse it.
    if (ilx::isReadOnlyFile(file))
        return fail("Failed to open file: " + file.string());
    try {
        // The ticket identifies this text among the saver's outcomes; only the latest queued
        // ticket clears pending.
        lastRetargetTicket_ = saver_.save(file, writeRetargetConfig(robot_.config()));
    } catch (const std::exception& e) {
        return fail(fmt::format("{} not saved: {}", file.string(), e.what()));
    }
    saveStatus_.pending = true;
    return true;
}

void RobotProject::collectSaveOutcomes() {
    // Each outcome overwrites the error in turn, so the last one taken decides; any new outcome
    // re-arms the one-time warning.
    for (ilx::FileSaveOutcome& outcome : saver_.takeOutcomes()) {
        if (outcome.saved)
            saveStatus_.error.clear();
        else
            saveStatus_.error = std::move(outcome.error); // the saver logged it
        failedSaveReported_ = false;
        // An outcome of an older ticket leaves pending set, because a newer text is still on its
        // way.
        if (outcome.ticket == lastRetargetTicket_)
            saveStatus_.pending = false;
    }
}

void RobotProject::reportFailedSave() {
    // Said once; the status keeps the failure until a later save succeeds, so the mapping
    // dialog still shows "not saved" for the change that failed.
    if (saveStatus_.error.empty() || failedSaveReported_)
        return;
    warn(fmt::format("The last mapping change was not saved: {}", saveStatus_.error));
    failedSaveReported_ = true;
}

bool RobotProject::waitForSaves() {
    // The wait is bounded by kSaveWaitTimeout, so a stuck write cannot hang a create, an open or a
    // save.
    const bool written = saver_.waitUntilWritten(kSaveWaitTimeout);
    // Collected even after a timeout, so outcomes that have already arrived are not lost.
    collectSaveOutcomes();
    if (!written)
        warn(fmt::format("A mapping change was still being saved after {} s; going on without waiting for it",
                         kSaveWaitTimeout.count() / 1000));
    return written;
}

} // namespace oru
