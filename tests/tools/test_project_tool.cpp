// vornix-project as a user runs it: new, info, exit codes; and a new project driving
// vornix-retarget end to end.

#include "TempFolder.h"
#include "engine/src/core/FileUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

// The process environment, passed to posix_spawn so each child gets the test's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// exitCode is the child's exit status; output is read only when the child has exited.
struct RunResult {
    int exitCode = -1; // -1: did not finish in time or did not start
    std::string output; // standard output and standard error together
};

// Runs `program` with `arguments`, its output into a file of `scratch`; kills it after 60 s.
RunResult runProgram(const fs::path& scratch, const std::string& program, const std::vector<std::string>& arguments) {
    // Every run in one scratch folder writes this same file, truncated each time, so runs must not
    // overlap.
    const fs::path outputFile = scratch / "program-output.txt";
    // argv points into the texts buffers, so texts must outlive the spawn; the trailing null ends
    // the array.
    std::vector<std::string> texts{program};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Standard error is duplicated onto the file just opened as standard output, so both streams
    // land in one file.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // posix_spawn takes program as a path without a PATH search and returns an error number,
    // leaving exitCode at -1 on failure.
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    RunResult result;
    if (spawned != 0)
        return result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // Polls every 10 ms until the child exits; past the deadline it is killed and reaped so no
    // zombie remains, and output stays empty.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return result;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A child killed by a signal also reports -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.output = ilx::readTextFile(outputFile);
    return result;
}

const fs::path kArmPackage = fs::path(VORNIX_TEST_FIXTURE_DIR) / "urdf/vx_arm";

// Each test gets its own scratch folder, so output files and created projects do not leak between
// tests.
class ProjectTool : public ::testing::Test {
protected:
    RunResult project(const std::vector<std::string>& arguments) {
        return runProgram(scratch.path(), VORNIX_PROJECT_EXE, arguments);
    }
    vornix_test::TempFolder scratch{"project-tool"};
};

TEST_F(ProjectTool, InfoResolvesEveryMeshOfThePackage) {
    const RunResult info = project({"info", (kArmPackage / "urdf/vx_arm.urdf").string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    // The counts come from the vx_arm fixture: its seven joints by type and its six mesh
    // references, all found.
    EXPECT_NE(info.output.find("8 links; joints: 3 revolute, 1 continuous, 2 prismatic, 1 fixed; 6 meshes, 0 missing"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("link forearm: joint elbow revolute axis (0 1 0) limits [0, 2.35]; mesh "
                               "package://vx_arm/meshes/visual/forearm.STL -> "),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("collision/finger.STL"), std::string::npos) << info.output;
}

TEST_F(ProjectTool, NewProjectDrivesOfflineRetargeting) {
    const fs::path parent = scratch / "robots";
    fs::create_directories(parent);
    const RunResult created = project({"new", (kArmPackage / "urdf/vx_arm.urdf").string(), "-o", parent.string()});
    ASSERT_EQ(created.exitCode, 0) << created.output;
    EXPECT_NE(created.output.find((parent / "vx_arm").string()), std::string::npos);
    // project.json is compared byte for byte: four-space indent, no trailing newline, the URDF
    // file name relative to the project.
    EXPECT_EQ(ilx::readTextFile(parent / "vx_arm/project.json"),
              "{\n    \"projName\": \"vx_arm\",\n    \"urdfFile\": \"vx_arm.urdf\"\n}");
    EXPECT_NE(ilx::readTextFile(parent / "vx_arm/retarget.json").find("\"shoulder_pitch\""), std::string::npos);

    const RunResult info = project({"info", (parent / "vx_arm").string()});
    ASSERT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("6 meshes, 0 missing"), std::string::npos) << info.output;

    // A second new into the same parent is refused with exit code 1 rather than overwriting.
    const RunResult again = project({"new", (kArmPackage / "urdf/vx_arm.urdf").string(), "-o", parent.string()});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.output.find("Project already exists: "), std::string::npos) << again.output;

    const fs::path out = scratch / "motion";
    // The created project folder is given to vornix-retarget with a clip, which must write
    // calm.json.
    const RunResult retarget = runProgram(scratch.path(), VORNIX_RETARGET_EXE,
                                          {(parent / "vx_arm").string(), VORNIX_CLIP, "-o", out.string()});
    ASSERT_EQ(retarget.exitCode, 0) << retarget.output;
    EXPECT_GT(fs::file_size(out / "calm.json"), 0u);
}

// Exit code 2 marks a usage error, 1 a failed command, 0 success or help.
TEST_F(ProjectTool, ExitStatusTellsUsageFromFailure) {
    EXPECT_EQ(project({}).exitCode, 2);
    EXPECT_EQ(project({"open"}).exitCode, 2);
    EXPECT_EQ(project({"new"}).exitCode, 2);
    EXPECT_EQ(project({"info", "a", "b"}).exitCode, 2);
    const RunResult help = project({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("info"), std::string::npos);

    const fs::path hostile = scratch.write("hostile.urdf", "<robot>\n<link name=\"a\"/>\n<link name=\"a\"/></robot>");
    const RunResult refused = project({"info", hostile.string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.output.find(hostile.string() + ":3: a second link named \"a\""), std::string::npos)
        << refused.output;
    const RunResult notCreated = project({"new", hostile.string(), "-o", scratch.path().string()});
    EXPECT_EQ(notCreated.exitCode, 1);
    // A refused new leaves no project folder behind.
    EXPECT_FALSE(fs::exists(scratch / "hostile"));
}

} // namespace
