// vornix-editor started as a user starts it, from a folder of its own: a copy of the program
// in <folder>/build/bin, with or without the repository's assets beside it, its window seen
// through the X server. Waits are bounded.

#include "engine/src/core/FileUtil.h"
#include "tests/TempFolder.h"
#include "tests/gui/ProgramProcess.h"
#include "tests/gui/XTestDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using vornix::guitest::ProgramProcess;
using Clock = std::chrono::steady_clock;

bool shown(const vornix::guitest::XTestDriver& x, const std::string& title) {
    const std::vector<std::string> titles = x.shownWindowTitles();
    return std::find(titles.begin(), titles.end(), title) != titles.end();
}

std::string titlesText(const vornix::guitest::XTestDriver& x) {
    std::string text;
    for (const std::string& title : x.shownWindowTitles()) text += "[" + title + "] ";
    return text;
}

class EditorProgram : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(x_.available()) << "no X display"; }

    // A working folder where "../../assets" leads nowhere: only the executable's folder can
    // give the program its files.
    fs::path elsewhere() {
        const fs::path folder = folder_.path() / "somewhere" / "else" / "entirely";
        fs::create_directories(folder);
        return folder;
    }

    vornix_test::TempFolder folder_{"vornix-editor-program"};
    vornix::guitest::XTestDriver x_;
};

// The settings beside the executable name the project to reopen: its title shows it was read.
TEST_F(EditorProgram, StartedFromAnotherFolderItReadsTheSettingsBesideItsExecutable) {
    const fs::path program = vornix::guitest::makeProgramLayout(folder_.path(), VORNIX_EDITOR_EXE, VORNIX_SOURCE_DIR, true);
    const fs::path project = folder_.path() / "projects" / "demo";
    fs::create_directories(project.parent_path());
    fs::copy(VORNIX_DEMO_PROJECT_DIR, project, fs::copy_options::recursive);
    ilx::writeTextFile(program.parent_path() / "settings.json",
                       "{\"lastProjectPath\": \"" + project.string() + "\", \"tcpPort\": 7003}");
    const fs::path workingFolder = elsewhere();

    ProgramProcess editor(program, {}, workingFolder);
    ASSERT_TRUE(editor.started()) << editor.error();
    const std::string title = "Vornix Robot Editor - " + (project / "project.json").string();
    EXPECT_TRUE(editor.waitUntil([&] { return shown(x_, title); }, Clock::now() + std::chrono::seconds(60)))
        << titlesText(x_) << "\n" << editor.output();
    EXPECT_TRUE(editor.running());
    // Nothing was read from or written to the working folder but the log.
    EXPECT_FALSE(fs::exists(workingFolder / "settings.json"));
    EXPECT_TRUE(fs::exists(folder_.path() / "robots"));  // the project root beside the executable
}

// No shaders anywhere: the 3D view cannot start, the window stays up and says why in a box.
TEST_F(EditorProgram, WithoutShadersTheWindowStaysUpWithAnErrorBox) {
    const fs::path program = vornix::guitest::makeProgramLayout(folder_.path(), VORNIX_EDITOR_EXE, VORNIX_SOURCE_DIR, false);
    ilx::writeTextFile(program.parent_path() / "settings.json", "{\"lastProjectPath\": \"\"}");

    ProgramProcess editor(program, {}, elsewhere());
    ASSERT_TRUE(editor.started()) << editor.error();
    EXPECT_TRUE(editor.waitUntil([&] { return shown(x_, "Error") && shown(x_, "Vornix Robot Editor"); },
                                 Clock::now() + std::chrono::seconds(60)))
        << titlesText(x_) << "\n" << editor.output();
    EXPECT_TRUE(editor.running()) << editor.output();
    EXPECT_NE(editor.output().find("The 3D view could not start"), std::string::npos) << editor.output();
}

} // namespace
