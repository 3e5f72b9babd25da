/*
 * Tests the file helpers used by the engine: `readTextFile`, `writeTextFile`, `copyTree` and
 * `pathKey`. Each fixture test gets its own empty temporary folder, and most tests end by counting
 * that folder's entries. The count shows that a write, whether it succeeds or fails, leaves no
 * temporary beside its target. The failure tests check that the old file keeps its contents and
 * that the `runtime_error` message names the path that failed.
 */
#include "engine/src/core/FileUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <stdexcept>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

class FileUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name make the folder unique, so parallel runs and different
        // tests never share files.
        dir = fs::temp_directory_path() / ("vornix-fileutil-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything left by an earlier run that had the same process id before the folder is
        // recreated empty.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner permissions on the folder are restored first so that `remove_all` can enter it and
        // delete it. The error_code overloads keep teardown from throwing.
        fs::permissions(dir, fs::perms::owner_all, ignored);
        fs::remove_all(dir, ignored);
    }
    fs::path dir;
};

// Returns the `what()` text of a thrown `runtime_error`, or "no exception" if the action returns
// normally. Any other exception type is not caught and fails the test.
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no exception";
}

} // namespace

TEST_F(FileUtilTest, WriteThenReadGivesTheBytesBackAndLeavesNoTemporary) {
    const fs::path file = dir / "settings.json";
    // The explicit length of 20 keeps the embedded NUL and the 0xff byte, which a C-string
    // constructor would cut off. The round trip therefore shows that bytes pass through unchanged.
    const std::string text = std::string("{\n    \"a\": 1\n}\0tail\xff", 20);
    ilx::writeTextFile(file, text);
    EXPECT_EQ(ilx::readTextFile(file), text);
    // Writing a shorter text afterwards checks that the file is replaced whole and no tail of the
    // longer content remains.
    ilx::writeTextFile(file, "short");
    EXPECT_EQ(ilx::readTextFile(file), "short");
    // Exactly one entry (the target itself) means no temporary was left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileUtilTest, ReadErrorsCarryThePath) {
    const fs::path missing = dir / "missing.json";
    EXPECT_EQ(messageOf([&] { ilx::readTextFile(missing); }), "Failed to open file: " + missing.string());
    // Only checks that reading a folder throws a `runtime_error`; its wording is not fixed.
    EXPECT_NE(messageOf([&] { ilx::readTextFile(dir); }), "no exception");
}

TEST_F(FileUtilTest, FailedWriteKeepsTheOldFileAndSaysWhy) {
    const fs::path file = dir / "retarget.json";
    ilx::writeTextFile(file, "old");
    const fs::path inMissingFolder = dir / "nowhere" / "x.json";
    // A missing parent folder fails at opening, before any bytes are written.
    EXPECT_EQ(messageOf([&] { ilx::writeTextFile(inMissingFolder, "x"); }),
              "Failed to open file: " + inMissingFolder.string());
    // A folder where the file should be: the temporary is written, the rename fails.
    fs::create_directories(dir / "taken");
    EXPECT_EQ(messageOf([&] { ilx::writeTextFile(dir / "taken", "x"); }),
              "Failed to write to file: " + (dir / "taken").string());
    EXPECT_EQ(ilx::readTextFile(file), "old");
    // The two entries are the old file and the "taken" folder, so the failed writes left no
    // temporaries.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
}

TEST_F(FileUtilTest, ReadOnlyFileIsNotReplaced) {
    // Root bypasses permission bits, so the open would succeed and the test would prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    const fs::path file = dir / "retarget.json";
    ilx::writeTextFile(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(messageOf([&] { ilx::writeTextFile(file, "new"); }), "Failed to open file: " + file.string());
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    EXPECT_EQ(ilx::readTextFile(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileUtilTest, WriteThatRunsOutOfSpaceKeepsTheOldFile) {
    const fs::path file = dir / "project.json";
    ilx::writeTextFile(file, "old");
    // A file size limit makes write() fail part-way, as a full disk does.
    rlimit previous{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
    // With SIGXFSZ ignored, exceeding the size limit makes `write()` return an error instead of
    // terminating the process.
    auto* previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    small.rlim_cur = 1024;
    // A 1024-byte soft limit against the 4096-byte payload below forces the write to fail
    // part-way.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = messageOf([&] { ilx::writeTextFile(file, std::string(4096, 'x')); });
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(message, "Failed to write to file: " + file.string());
    EXPECT_EQ(ilx::readTextFile(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(FileUtilTest, CopyTreeCopiesNestedFoldersAndRefusesAMissingSource) {
    fs::create_directories(dir / "src" / "meshes" / "sub");
    std::ofstream(dir / "src" / "robot.urdf") << "<robot/>";
    std::ofstream(dir / "src" / "meshes" / "sub" / "a.STL") << "solid";
    // The destination's parent "dst" does not exist yet, so `copyTree` must create intermediate
    // folders.
    EXPECT_TRUE(ilx::copyTree(dir / "src", dir / "dst" / "deeper"));
    EXPECT_EQ(ilx::readTextFile(dir / "dst" / "deeper" / "robot.urdf"), "<robot/>");
    EXPECT_EQ(ilx::readTextFile(dir / "dst" / "deeper" / "meshes" / "sub" / "a.STL"), "solid");
    // A missing source gives false rather than an exception.
    EXPECT_FALSE(ilx::copyTree(dir / "absent", dir / "dst2"));
}

TEST_F(FileUtilTest, CopyTreeFollowsNoFolderLinkAndRefusesACopyIntoItself) {
    fs::create_directories(dir / "src" / "visual");
    std::ofstream(dir / "src" / "visual" / "a.STL") << "solid";
    fs::create_directory_symlink(dir / "src", dir / "src" / "visual" / "loop"); // would recurse for ever
    fs::create_symlink(dir / "src" / "visual" / "a.STL", dir / "src" / "alias.STL");
    // A FIFO is neither a regular file nor a folder, and the expectations below require it to be
    // skipped.
    ASSERT_EQ(::mkfifo((dir / "src" / "pipe").c_str(), 0600), 0);
    std::string error;
    // The error text is streamed only to explain a failure.
    EXPECT_TRUE(ilx::copyTree(dir / "src", dir / "dst", &error)) << error;
    EXPECT_EQ(ilx::readTextFile(dir / "dst" / "alias.STL"), "solid"); // a file link copies the file
    EXPECT_FALSE(fs::is_symlink(dir / "dst" / "alias.STL"));
    // `symlink_status` looks at the entry itself, so even a dangling link copied under that name
    // would count as existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst" / "visual" / "loop")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst" / "pipe")));

    // The destination lies inside the source, so it is refused with a message containing "lies
    // inside", and nothing is created.
    EXPECT_FALSE(ilx::copyTree(dir / "src", dir / "src" / "project", &error));
    EXPECT_NE(error.find("lies inside"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(dir / "src" / "project"));
    // This path reaches into src through the "loop" link, so it resolves inside the source and is
    // refused as well.
    EXPECT_FALSE(ilx::copyTree(dir / "src", dir / "src" / "visual" / "loop" / "deeper", &error)); // through a link
}

// Every spelling of one file gives one key (a cache or an include guard sees one file); other
// files give other keys. The file need not exist.
TEST(PathKey, OneKeyPerFile) {
    const fs::path cwd = fs::current_path();
    const std::string key = ilx::pathKey(cwd / "shaders" / "Lib.glsl");
    // A path that is already absolute maps to its own generic (forward-slash) string.
    EXPECT_EQ(key, (cwd / "shaders" / "Lib.glsl").generic_string());
    for (const fs::path& spelling : {fs::path("shaders/Lib.glsl"), fs::path("./shaders/./Lib.glsl"),
                                     fs::path("shaders/sub/../Lib.glsl"), cwd / "shaders//Lib.glsl"})
        EXPECT_EQ(ilx::pathKey(spelling), key) << spelling;
    // Spellings that differ only in case give different keys, so no case folding is applied.
    EXPECT_NE(ilx::pathKey("shaders/lib.glsl"), key);
    EXPECT_NE(ilx::pathKey("Lib.glsl"), key);
}
