/*
 * Tests resolveMeshFile, which maps a mesh URI onto a file inside a canonical project folder. The
 * fixture writes a small tree into a temp folder, with one file just outside the project, and each
 * test passes URIs and checks the result: a found file by its path relative to the project, a
 * refused one as an empty optional. The cases cover package, file and relative forms, mismatched
 * letter case, escapes by dot-dot and links, and files that are not regular or are too large.
 */
#include "robot/MeshFileResolver.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using oru::resolveMeshFile;
namespace fs = std::filesystem;

class MeshFileResolver : public ::testing::Test {
protected:
    MeshFileResolver() {
        // A project folder as createProject leaves it: the package's mesh folder copied in.
        dir.write("project/visual/base_link.STL", "solid a");
        dir.write("project/visual/finger.STL", "solid v");
        dir.write("project/collision/finger.STL", "solid c");
        dir.write("project/Head.Stl", "solid h");
        // This file sits beside the project rather than in it, so the escape cases below have a
        // real target to miss.
        dir.write("secret.stl", "solid s");
        // Canonical, so the project path has no links or dot parts, both when it is handed to the
        // resolver and when results are compared against it.
        project = fs::canonical(dir / "project");
    }
    std::optional<fs::path> resolve(std::string_view uri) { return resolveMeshFile(uri, project); }

    vornix_test::TempFolder dir{"mesh-resolver"};
    fs::path project;
};

TEST_F(MeshFileResolver, UriFormsReachTheFileThroughTheirTails) {
    const struct {
        const char* uri;
        const char* file; // relative to the project folder
    } cases[] = {
        {"package://vx_arm/meshes/visual/base_link.STL", "visual/base_link.STL"},
        {"../meshes/visual/base_link.STL", "visual/base_link.STL"},
        {"meshes\\visual\\base_link.STL", "visual/base_link.STL"},
        {"file:///opt/ros/share/vx_arm/meshes/visual/base_link.STL", "visual/base_link.STL"},
        {"package://vx_arm/meshes/visual/base_link.stl", "visual/base_link.STL"}, // case of the extension
        {"package://vx_arm/MESHES/VISUAL/FINGER.stl", "visual/finger.STL"},
        {"package://vx_arm/meshes/collision/finger.stl", "collision/finger.STL"}, // same stem, other folder
        {"head.stl", "Head.Stl"},
        {"./visual/./finger.STL", "visual/finger.STL"},
    };
    for (const auto& c : cases) {
        const auto found = resolve(c.uri);
        ASSERT_TRUE(found) << c.uri;
        // Comparing the relative path checks the exact file, so the collision finger cannot pass
        // for the visual one.
        EXPECT_EQ(fs::relative(*found, project), fs::path(c.file)) << c.uri;
    }
}

TEST_F(MeshFileResolver, NothingOutsideTheProjectFolderIsReached) {
    for (const char* uri : {"../secret.stl", "../../secret.stl", "/etc/passwd", "file:///etc/passwd",
                            "package://p/../secret.stl", "package://onlypackage", "", "visual/missing.STL"})
        EXPECT_FALSE(resolve(uri)) << uri;

    // These links have paths that look inside the project but point out of it, so they must be
    // refused.
    fs::create_directory_symlink(dir.path(), project / "up");
    fs::create_symlink(dir / "secret.stl", project / "leak.stl");
    EXPECT_FALSE(resolve("up/secret.stl"));
    EXPECT_FALSE(resolve("leak.stl"));

    // A link that stays inside is fine.
    fs::create_symlink(project / "Head.Stl", project / "alias.stl");
    EXPECT_TRUE(resolve("alias.stl"));
}

TEST_F(MeshFileResolver, OnlyRegularFilesAreHandedOn) {
    // Asserted, so that a failed mkfifo cannot let the next check pass just because no file is
    // there.
    ASSERT_EQ(::mkfifo((project / "pipe.stl").c_str(), 0600), 0);
    EXPECT_FALSE(resolve("pipe.stl")); // would hang an importer that opens it
    fs::create_directory(project / "folder.stl");
    EXPECT_FALSE(resolve("folder.stl"));
    fs::create_symlink("/dev/zero", project / "zero.stl");
    EXPECT_FALSE(resolve("zero.stl"));
    const fs::path huge = dir.write("project/huge.stl", "solid");
    // One byte past kMaxMeshFileBytes is enough to make the file be refused.
    fs::resize_file(huge, oru::kMaxMeshFileBytes + 1);
    EXPECT_FALSE(resolve("huge.stl"));
}

} // namespace
