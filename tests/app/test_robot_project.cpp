/*
 * Exercises RobotProject against real temporary folders: creating a project copies a URDF and the
 * contents of its mesh folder into a new folder under a projects root and writes project.json and
 * retarget.json, while opening one reads those files, loads the robot through a RobotProjectView
 * of callbacks and rewrites retarget.json. The fixture writes a small two-joint package and a view
 * whose callbacks only count calls and record arguments, so tests can see what the window would
 * have been asked to do. Failure cases check that nothing is left on disk and that the project,
 * configuration and robot already open stay as they were. Write failures are forced with a zero
 * file size limit, which fails writes for any user.
 */
#include "app/RobotProject.h"
#include "engine/src/core/FileUtil.h"
#include "retarget/Robot.h"
#include "tests/output/test_offline_takes.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace oru;
namespace fs = std::filesystem;
using ilx::readTextFile;

// Fixture source folder, given at build time through the VORNIX_FIXTURE_SOURCE_DIR macro.
const fs::path kFixtures = VORNIX_FIXTURE_SOURCE_DIR;

constexpr const char* kArmUrdf = R"(<robot name="arm"><link name="base">
<visual><geometry><mesh filename="package://arm/meshes/visual/base.STL"/></geometry></visual></link>
<link name="upper"/><link name="lower"/>
<joint name="shoulder" type="revolute"><parent link="base"/><child link="upper"/><limit lower="-1" upper="2"/></joint>
<joint name="elbow" type="revolute"><parent link="upper"/><child link="lower"/><limit lower="0" upper="1.57"/></joint>
</robot>)";

class RobotProjectTest : public ::testing::Test {
protected:
    // Each test gets a fresh fixture: an empty projects/ folder under root, and a package in pkg
    // whose meshes/ lies beside urdf/, the first place the importer looks for meshes; the readme
    // shows that non-mesh files in that folder are copied as well.
    RobotProjectTest() {
        fs::create_directories(root.path() / "projects");
        // "C:/pkg": urdf/arm.urdf beside meshes/.
        pkg.write("urdf/arm.urdf", kArmUrdf);
        pkg.write("meshes/visual/base.STL", "solid base");
        pkg.write("meshes/readme.txt", "from the CAD export");
    }

    fs::path projects() const { return root / "projects"; }

    // Counts the window's calls; loads every robot.
    RobotProjectView countingView() {
        // loadRobot returns true, so every open gets past the view; it records the model's body
        // count and the folder it was given, and the other callbacks count clears and camera
        // resets.
        RobotProjectView view;
        view.loadRobot = [this](const UrdfModel& model, const fs::path&, const fs::path& folder, RetargetConfig&) {
            loadedBodies = model.bodies.size();
            loadedFrom = folder;
            return true;
        };
        view.clearRobot = [this] { ++clears; };
        view.setProjectFolder = [this](const fs::path& folder) { meshFolder = folder; };
        view.resetCamera = [this] { ++cameraResets; };
        return view;
    }

    // Two separate temporary folders keep the project root outside the source package, except in
    // the test that places it inside on purpose.
    vornix_test::TempFolder root{"robot-project"};
    vornix_test::TempFolder pkg{"robot-pkg"};
    Robot robot;
    std::size_t loadedBodies = 0;
    fs::path loadedFrom, meshFolder;
    int clears = 0, cameraResets = 0;
};

// Creating a project copies the URDF and the mesh folder's contents, writes both JSON files, and
// tells the view the new folder without loading the robot.
TEST_F(RobotProjectTest, ImportMakesTheFolderAsDescribed) {
    RobotProject project(robot, countingView());
    ASSERT_TRUE(project.createProject("arm", pkg / "urdf/arm.urdf", projects())) << project.lastError();
    const fs::path dir = projects() / "arm";
    EXPECT_EQ(readTextFile(dir / "arm.urdf"), kArmUrdf);
    EXPECT_EQ(readTextFile(dir / "visual/base.STL"), "solid base"); // the mesh folder's contents, not the folder
    EXPECT_TRUE(fs::exists(dir / "readme.txt"));
    // project.json is written with four-space indentation, projName before urdfFile, and urdfFile
    // relative to the project folder.
    EXPECT_EQ(readTextFile(dir / "project.json"), "{\n    \"projName\": \"arm\",\n    \"urdfFile\": \"arm.urdf\"\n}");
    // A new project with no project open starts from the serialised default configuration.
    EXPECT_EQ(readTextFile(dir / "retarget.json"), writeRetargetConfig(RetargetConfig{}));
    EXPECT_EQ(project.projectFile(), dir / "project.json");
    // setProjectFolder is called even though the project was only created, not opened.
    EXPECT_EQ(meshFolder, dir);
    EXPECT_FALSE(project.robotLoaded());
    EXPECT_EQ(loadedBodies, 0u); // created, not opened

    // The same import again fails and leaves the first project alone.
    RobotProject again(robot);
    // The second project is built without a view; the name is taken, so creation fails, and
    // project.json is checked below to be unchanged.
    EXPECT_FALSE(again.createProject("arm", pkg / "urdf/arm.urdf", projects()));
    EXPECT_EQ(again.lastError(), "Project already exists: " + dir.string());
    EXPECT_EQ(readTextFile(dir / "project.json"), "{\n    \"projName\": \"arm\",\n    \"urdfFile\": \"arm.urdf\"\n}");
}

// With no meshes/ beside urdf/, a meshes/ folder inside urdf/, beside the file itself, is used
// instead.
TEST_F(RobotProjectTest, MeshFolderBesideTheDescriptionIsTheSecondCandidate) {
    vornix_test::TempFolder flat("robot-flat");
    flat.write("urdf/arm.urdf", kArmUrdf);
    flat.write("urdf/meshes/visual/base.STL", "solid flat");
    RobotProject project(robot);
    ASSERT_TRUE(project.createProject("arm", flat / "urdf/arm.urdf", projects())) << project.lastError();
    EXPECT_EQ(readTextFile(projects() / "arm/visual/base.STL"), "solid flat");
}

TEST_F(RobotProjectTest, FailedImportLeavesNoFolder) {
    RobotProject project(robot);
    // Meshes named, no mesh folder anywhere.
    vornix_test::TempFolder bare("robot-bare");
    bare.write("urdf/arm.urdf", kArmUrdf);
    EXPECT_FALSE(project.createProject("arm", bare / "urdf/arm.urdf", projects()));
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix.
    EXPECT_EQ(project.lastError().rfind("Failed to copy stl meshes directory: ", 0), 0u) << project.lastError();
    EXPECT_FALSE(fs::exists(projects() / "arm"));

    // A description that does not read: nothing made at all.
    const fs::path broken = pkg.write("urdf/broken.urdf", "<robot><link name=\"a\"/><link name=\"a\"/></robot>");
    EXPECT_FALSE(project.createProject("broken", broken, projects()));
    EXPECT_NE(project.lastError().find("second link named"), std::string::npos) << project.lastError();
    EXPECT_FALSE(fs::exists(projects() / "broken"));

    // A missing projects root fails with its own path in the message, and projectFile stays empty
    // because the project did not become current.
    EXPECT_FALSE(project.createProject("arm", pkg / "urdf/arm.urdf", root / "absent"));
    EXPECT_EQ(project.lastError(), "Project path does not exist: " + (root / "absent").string());
    EXPECT_TRUE(project.projectFile().empty()); // never became current
}

// A root inside pkg/meshes would put the copy within the very folder being copied; the refusal
// must create nothing there.
TEST_F(RobotProjectTest, ProjectRootInsideTheMeshFolderIsRefused) {
    RobotProject project(robot);
    EXPECT_FALSE(project.createProject("arm", pkg / "urdf/arm.urdf", pkg / "meshes"));
    EXPECT_NE(project.lastError().find("lies inside"), std::string::npos) << project.lastError();
    EXPECT_FALSE(fs::exists(pkg / "meshes/arm"));
}

// The primitives-only fixture names no mesh files, so import succeeds without any mesh folder.
TEST_F(RobotProjectTest, PrimitivesNeedNoMeshFolderAndLinksAreNotFollowed) {
    RobotProject project(robot);
    ASSERT_TRUE(project.createProject("boxy", kFixtures / "urdf/primitives_only/urdf/boxy.urdf", projects()))
        << project.lastError();
    EXPECT_TRUE(fs::exists(projects() / "boxy/boxy.urdf"));

    // A directory link inside the mesh folder pointing back at the package root; symlink_status
    // checks the path itself, so neither a copied link nor a followed folder may appear in the
    // project.
    fs::create_directory_symlink(pkg.path(), pkg / "meshes/visual/loop");
    ASSERT_TRUE(project.createProject("arm", pkg / "urdf/arm.urdf", projects())) << project.lastError();
    EXPECT_FALSE(fs::exists(fs::symlink_status(projects() / "arm/visual/loop")));
}

TEST_F(RobotProjectTest, NamesArePlainUtf8FolderNames) {
    // Only the last extension is dropped: "my.robot.urdf" gives "my.robot".
    EXPECT_EQ(projectNameFor("/x/my.robot.urdf"), "my.robot");
    RobotProject project(robot);
    // Rejected names: empty, dot forms, path separators, an embedded NUL (the three-character
    // string keeps it) and the byte 0xFF, which is not valid UTF-8; none may leave an entry under
    // projects().
    for (const std::string& bad : std::vector<std::string>{"", ".", "..", "a/b", "../up", std::string("a\0b", 3), "\xff"}) {
        EXPECT_FALSE(project.createProject(bad, pkg / "urdf/arm.urdf", projects())) << bad;
        EXPECT_EQ(project.lastError().rfind("Invalid project name: ", 0), 0u);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(projects()), fs::directory_iterator()), 0);

    // Non-ASCII folders and names work through.
    const fs::path umlauts = root / "Roboter Übung";
    // Non-ASCII text both in the root path and in the name must survive create and then open.
    fs::create_directories(umlauts);
    ASSERT_TRUE(project.createProject("Gelenkarm ä", pkg / "urdf/arm.urdf", umlauts)) << project.lastError();
    EXPECT_TRUE(project.openProject(umlauts / "Gelenkarm ä/project.json")) << project.lastError();
    EXPECT_EQ(project.info().projName, "Gelenkarm ä");
}

// Opening loads the robot through the view once, fills the elbow mapping's limits from the URDF's
// 0..1.57 and rewrites the padded retarget.json in canonical form.
TEST_F(RobotProjectTest, OpenLoadsConfigurationRobotAndRewritesTheFile) {
    RobotProject project(robot, countingView());
    ASSERT_TRUE(project.createProject("arm", pkg / "urdf/arm.urdf", projects()));
    const fs::path dir = projects() / "arm";
    // A mapping for the elbow (limit 0 .. 1.57) in a hand-written file with an extra key.
    RetargetConfig config;
    JointMapping elbow;
    elbow.retargetJoint = "elbow";
    config.retargetJoints = {elbow};
    ilx::writeTextFile(dir / "retarget.json", "  " + writeRetargetConfig(config) + "\n\n");

    ASSERT_TRUE(project.openProject(dir / "project.json")) << project.lastError();
    EXPECT_TRUE(project.robotLoaded());
    EXPECT_EQ(loadedBodies, 4u);
    EXPECT_EQ(loadedFrom, dir);
    EXPECT_EQ(clears, 1);
    EXPECT_EQ(cameraResets, 1);
    // Joint names are taken in URDF order.
    EXPECT_EQ(robot.config().urdfJointNames, (std::vector<std::string>{"shoulder", "elbow"}));
    ASSERT_EQ(robot.config().retargetJoints.size(), 1u);
    EXPECT_EQ(robot.config().retargetJoints[0].min, 0.0f);
    EXPECT_EQ(robot.config().retargetJoints[0].max, 1.57f);
    EXPECT_EQ(readTextFile(dir / "retarget.json"), writeRetargetConfig(robot.config())); // canonical form
    EXPECT_TRUE(project.lastWarnings().empty());

    // A new project made now starts with this one's mappings.
    ASSERT_TRUE(project.createProject("arm2", pkg / "urdf/arm.urdf", projects()));
    RetargetConfig copied;
    std::string error;
    ASSERT_TRUE(readRetargetConfig(readTextFile(projects() / "arm2/retarget.json"), copied, error));
    EXPECT_EQ(copied.retargetJoints, robot.config().retargetJoints);
}

// After a good open, every failing open must leave folder, name, loaded robot and configuration
// untouched.
TEST_F(RobotProjectTest, FailedOpenKeepsThePreviousProject) {
    RobotProject project(robot, countingView());
    ASSERT_TRUE(project.createProject("arm", pkg / "urdf/arm.urdf", projects()));
    ASSERT_TRUE(project.openProject(projects() / "arm/project.json"));
    const RetargetConfig before = robot.config();
    const fs::path good = projects() / "arm";

    vornix_test::TempFolder other("robot-other");
    other.write("arm.urdf", kArmUrdf);
    other.write("retarget.json", "{}");
    // Each case gives project.json text, retarget.json text (null for none) and a part of the
    // expected error.
    const struct {
        const char* what;
        const char* projectJson;
        const char* retargetJson; // null: no file
        const char* message;
    } cases[] = {
        {"projName not a string", R"({"projName": 5, "urdfFile": "arm.urdf"})", "{}", "Failed to parse project file: "},
        {"not one JSON value", R"({"projName": "x"} {})", "{}", "Failed to parse project file: "},
        {"no urdfFile", R"({"projName": "x"})", "{}", "Load urdf model error: \"urdfFile\" is empty"},
        {"urdfFile outside", R"({"projName": "x", "urdfFile": "../arm/arm.urdf"})", "{}", "does not lie inside"},
        {"urdfFile absent", R"({"projName": "x", "urdfFile": "gone.urdf"})", "{}", "is not a file"},
        {"no retarget.json", R"({"projName": "x", "urdfFile": "arm.urdf"})", nullptr, "Failed to read retarget configuration"},
        {"bad retarget.json", R"({"projName": "x", "urdfFile": "arm.urdf"})", R"({"retargetJoints": 3})",
         "Failed to load retarget configuration"},
        {"broken robot", R"({"projName": "x", "urdfFile": "bad.urdf"})", "{}", "Load urdf model error: "},
    };
    // A description with two links and no joint, used by the "broken robot" case.
    other.write("bad.urdf", "<robot><link name=\"a\"/><link name=\"b\"/></robot>");
    // leak.urdf lies inside the other folder by name but resolves into the good project, so
    // opening through it must be refused.
    fs::create_symlink(good / "arm.urdf", other / "leak.urdf");
    for (const auto& c : cases) {
        // Every case rewrites project.json and first removes retarget.json, so no case inherits
        // the previous one's file; the error_code overload keeps a missing file from throwing.
        other.write("project.json", c.projectJson);
        std::error_code ignored;
        fs::remove(other / "retarget.json", ignored);
        if (c.retargetJson)
            other.write("retarget.json", c.retargetJson);
        EXPECT_FALSE(project.openProject(other / "project.json")) << c.what;
        EXPECT_NE(project.lastError().find(c.message), std::string::npos) << c.what << ": " << project.lastError();
        EXPECT_EQ(project.projectFolder(), good) << c.what;
        EXPECT_EQ(project.info().projName, "arm") << c.what;
        EXPECT_TRUE(project.robotLoaded()) << c.what;
        EXPECT_EQ(robot.config(), before) << c.what;
    }
    other.write("project.json", R"({"projName": "x", "urdfFile": "leak.urdf"})");
    EXPECT_FALSE(project.openProject(other / "project.json"));
    EXPECT_NE(project.lastError().find("leads out of the project folder"), std::string::npos) << project.lastError();
    EXPECT_FALSE(project.openProject(other / "absent.json"));
    EXPECT_EQ(project.lastError(), "Project file does not exist: " + (other / "absent.json").string());
    // Still the one clear from the good open: none of the failed opens cleared the robot on
    // screen.
    EXPECT_EQ(clears, 1); // the robot shown was never cleared

    // A mapping edit after the failures writes the open project's own file.
    robot.config().retargetJoints.push_back(JointMapping{});
    // The save goes to the good project's file; the other folder keeps the "{}" its last case
    // wrote.
    ASSERT_TRUE(project.saveRetargetConfig());
    EXPECT_EQ(readTextFile(good / "retarget.json"), writeRetargetConfig(robot.config()));
    EXPECT_EQ(readTextFile(other / "retarget.json"), "{}");
}

// Opening works without write access but warns once, and a later saveProject fails with an error
// naming the folder.
TEST_F(RobotProjectTest, UnwritableProjectOpensWithAWarning) {
    RobotProject project(robot);
    ASSERT_TRUE(project.createProject("arm", pkg / "urdf/arm.urdf", projects()));
    const fs::path dir = projects() / "arm";
    // Root writes into a read-only folder anyway; a zero file size limit fails every write
    // for any user, the way a full disk does.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring it
    // makes the write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = previous;
    none.rlim_cur = 0;
    ::setrlimit(RLIMIT_FSIZE, &none);
    // Folder set to read and enter only; limit, handler and permissions are all restored before
    // any check, so a failed ASSERT cannot leave them in place or stop the folder's removal.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    const bool opened = project.openProject(dir / "project.json");
    const bool saved = project.saveProject();
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_TRUE(opened) << project.lastError();
    ASSERT_EQ(project.lastWarnings().size(), 1u);
    EXPECT_EQ(project.lastWarnings()[0].rfind("The project opens read-only: ", 0), 0u);
    EXPECT_FALSE(saved);
    EXPECT_NE(project.lastError().find(dir.string()), std::string::npos) << project.lastError();
}

// Mapping saves run on the project's saver: a save still pending lands in the file of the
// project it was made for before another project is read; a failed one is reported in the
// save status (and, once, by the next open) while the file stays as it was.
TEST_F(RobotProjectTest, BackgroundSavesLandInTheirOwnProjectAndFailuresAreReported) {
    RobotProject project(robot, countingView());
    ASSERT_TRUE(project.createProject("arm", pkg / "urdf/arm.urdf", projects())) << project.lastError();
    ASSERT_TRUE(project.createProject("arm2", pkg / "urdf/arm.urdf", projects())) << project.lastError();
    const fs::path arm = projects() / "arm";
    const fs::path arm2 = projects() / "arm2";
    ASSERT_TRUE(project.openProject(arm / "project.json")) << project.lastError();

    robot.config().retargetJoints.push_back(JointMapping{});
    robot.config().retargetJoints.back().offset = 12.5f;
    const std::string edited = writeRetargetConfig(robot.config());
    // The saver runs in the background, so right after queueing the save is either still pending
    // or already in the file.
    ASSERT_TRUE(project.queueRetargetSave()) << project.lastError();
    EXPECT_TRUE(project.retargetSaveStatus().pending || readTextFile(arm / "retarget.json") == edited);
    // Opening arm2 must first finish the save still pending for arm.
    ASSERT_TRUE(project.openProject(arm2 / "project.json")) << project.lastError();
    EXPECT_EQ(readTextFile(arm / "retarget.json"), edited);
    EXPECT_FALSE(project.retargetSaveStatus().pending);
    EXPECT_TRUE(project.retargetSaveStatus().error.empty()) << project.retargetSaveStatus().error;
    EXPECT_TRUE(project.lastWarnings().empty());

    // A write that fails (a zero file size limit, as a full disk): the status says why, the
    // file is byte-identical, and the next open warns of it once.
    const std::string before = readTextFile(arm2 / "retarget.json");
    robot.config().retargetJoints.push_back(JointMapping{});
    bool queued = false;
    bool written = false;
    {
        // The zero size limit is held only for this block, around both queueing and waiting.
        const oru::test::FileSizeLimit full(0);
        queued = project.queueRetargetSave();
        // waitForSaves reports that the saver finished; the write's own failure is expected in
        // retargetSaveStatus.
        written = project.waitForSaves();
    }
    EXPECT_TRUE(queued) << project.lastError();
    EXPECT_TRUE(written);
    EXPECT_FALSE(project.retargetSaveStatus().pending);
    EXPECT_NE(project.retargetSaveStatus().error.find((arm2 / "retarget.json").string()), std::string::npos)
        << project.retargetSaveStatus().error;
    EXPECT_EQ(readTextFile(arm2 / "retarget.json"), before);
    // The first open after the failed save reports it as one warning and the second reports none,
    // while the status keeps its error.
    for (int open = 0; open < 2; ++open) {
        ASSERT_TRUE(project.openProject(arm / "project.json")) << project.lastError();
        EXPECT_EQ(project.lastWarnings().size(), open == 0 ? 1u : 0u);
    }
    EXPECT_NE(project.retargetSaveStatus().error, "");

    // A later save that succeeds clears the failure.
    ASSERT_TRUE(project.queueRetargetSave());
    ASSERT_TRUE(project.waitForSaves());
    EXPECT_EQ(project.retargetSaveStatus().error, "");
    EXPECT_EQ(readTextFile(arm / "retarget.json"), writeRetargetConfig(robot.config()));

    // A read-only file is refused at once (root may write any file).
    if (::geteuid() != 0) {
        fs::permissions(arm / "retarget.json", fs::perms::owner_read);
        const std::string kept = readTextFile(arm / "retarget.json");
        EXPECT_FALSE(project.queueRetargetSave());
        EXPECT_NE(project.lastError().find("retarget.json"), std::string::npos) << project.lastError();
        EXPECT_EQ(readTextFile(arm / "retarget.json"), kept);
    }

    // No project: nothing to save.
    RobotProject noProject(robot);
    EXPECT_FALSE(noProject.queueRetargetSave());
    EXPECT_EQ(noProject.lastError(), "No project is open");
}

} // namespace
