// vornix-project: robot projects without a screen.
//   vornix-project new URDF [-o PARENT]   makes a project as the editor's Import URDF does
//   vornix-project info URDF|PROJECT      describes the robot link by link
// Exit status: 0 done, 1 the operation failed, 2 bad command line.

#include "app/RobotProject.h"
#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"
#include "retarget/Robot.h"
#include "robot/UrdfReader.h"
#include "tools/project/ModelReport.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int failed(const std::string& message) {
    fmt::print(stderr, "vornix-project: {}\n", message);
    return kExitFailed;
}

// The editor's default project root: "robots" two levels above the executable's folder.
fs::path defaultProjectRoot() {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path("robots") : exe.parent_path() / "../../robots";
}

int runNew(const fs::path& urdf, const fs::path& parent) {
    oru::Robot robot;
    oru::RobotProject project(robot);
    const std::string name = oru::projectNameFor(urdf);
    if (!project.createProject(name, urdf, parent))
        return failed(project.lastError());
    // As the window does after an import: open it, which writes the description's joints into
    // "retarget.json".
    const fs::path projectFile = parent / name / oru::kProjectFileName;
    if (!project.openProject(projectFile))
        return failed(project.lastError());
    for (const std::string& warning : project.lastWarnings())
        fmt::print(stderr, "vornix-project: warning: {}\n", warning);
    fmt::print("{}\n", (parent / name).string());
    return 0;
}

// A project folder or its "project.json": the description it names, meshes in the folder. A
// description file: meshes where an import would copy them from.
int runInfo(const fs::path& target) {
    std::error_code error;
    fs::path urdf = target;
    fs::path meshFolder;
    fs::path projectFile;
    if (fs::is_directory(target, error))
        projectFile = target / oru::kProjectFileName;
    else if (target.filename() == oru::kProjectFileName)
        projectFile = target;
    if (!projectFile.empty()) {
        oru::ProjectInfo info;
        try {
            info = oru::projectInfoFromJsonText(ilx::readTextFile(projectFile));
        } catch (const std::exception& e) {
            return failed(fmt::format("Failed to parse project file: {}", e.what()));
        }
        meshFolder = projectFile.parent_path().empty() ? fs::path(".") : projectFile.parent_path();
        urdf = meshFolder / info.urdfFile;
    } else {
        const fs::path folder = urdf.parent_path().empty() ? fs::path(".") : urdf.parent_path();
        for (const fs::path& candidate : {folder / "../meshes", folder / "meshes"}) {
            if (fs::is_directory(candidate, error)) {
                meshFolder = candidate;
                break;
            }
        }
    }

    oru::UrdfModel model;
    std::string readError;
    if (!oru::readUrdfFile(urdf, model, readError))
        return failed(fmt::format("Load urdf model error: {}", readError));
    for (const std::string& warning : model.warnings)
        fmt::print(stderr, "vornix-project: warning: {}\n", warning);
    fmt::print("robot {} ({})\n", model.robotName, urdf.string());
    fmt::print("meshes from {}\n", meshFolder.empty() ? std::string("(no mesh folder)") : meshFolder.string());
    fmt::print("{}", oru::project::describeModel(model, meshFolder).text);
    return 0;
}

int run(int argc, char** argv) {
    CLI::App app{"Robot projects without a screen: make one from a URDF, or describe a robot."};
    app.name("vornix-project");
    app.require_subcommand(1);

    fs::path urdf;
    fs::path parent = defaultProjectRoot();
    CLI::App* create = app.add_subcommand("new", "Make a project from a URDF as the editor's import does");
    create->add_option("URDF", urdf, "the robot description")->required();
    create->add_option("-o,--output", parent, "folder that receives the project folder (default: the editor's "
                                              "robots folder)");

    fs::path target;
    CLI::App* info = app.add_subcommand("info", "Describe a robot: links, joints, meshes");
    info->add_option("TARGET", target, "a URDF file, a project folder or its project.json")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kExitUsage;
    }
    // The operations say what failed themselves; the log's console lines would only repeat it.
    ilx::logger().set_level(spdlog::level::off);
    if (create->parsed())
        return runNew(urdf, parent);
    return runInfo(target);
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        fmt::print(stderr, "vornix-project: {}\n", e.what());
        return kExitFailed;
    }
}
