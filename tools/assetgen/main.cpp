// Writes the project's own assets and the import test fixtures:
//   vornix-assetgen <clip.bvh> <asset folder> <fixture folder>
// Asset folder: "meshes/KVTRobot.fbx" (the avatar, in the clip's rest pose, centimetres),
// its materials "materials/kvt_robot/kvt_robot_dark.material" and "kvt_robot_mask.material"
// with their fragment code, "meshes/plane.fbx" (ground, metres, with UVs),
// "stl_objects/box.stl", "cylinder.stl", "sphere.stl", the ground's "materials/floor_tiles" (material, fragment code, tile texture),
// and the sky images "kloppenheim_02_puresky_2k.hdr" and
// "textures/clear_sky_dome_2k.hdr" (1024 × 512). Fixture folder: "skinned.glb" and its
// variants, "sphere_100k.stl", "strip_21845.stl", "strip_21846.stl", the binary meshes of the
// robot package "urdf/vx_arm" and the benchmark robot "bench_robot".
// Every file is rewritten only when its bytes change, through a temporary file and a rename,
// so builds in several folders can run the generator at the same time.

#include "tools/assetgen/AvatarMaterials.h"
#include "tools/assetgen/AvatarModel.h"
#include "tools/assetgen/BoxGeometry.h"
#include "tools/assetgen/FbxAsciiWriter.h"
#include "tools/assetgen/FloorTiles.h"
#include "tools/assetgen/RobotFixtures.h"
#include "tools/assetgen/SkinnedGlb.h"
#include "tools/assetgen/SkyImage.h"
#include "tools/assetgen/StlWriter.h"
#include "tools/assetgen/TriangleShapes.h"
#include "tools/common/CommandLine.h"
#include "tools/replay_server/BvhClip.h"

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace oru::assetgen;

bool writeIfChanged(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    fs::create_directories(path.parent_path(), error);
    {
        std::ifstream existing(path, std::ios::binary);
        if (existing) {
            const std::string old((std::istreambuf_iterator<char>(existing)), std::istreambuf_iterator<char>());
            if (old == bytes) return true;
        }
    }
    const fs::path temporary = path.string() + ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            fmt::print(stderr, "vornix-assetgen: cannot write {}\n", temporary.string());
            return false;
        }
    }
    fs::rename(temporary, path, error);
    if (error) {
        fmt::print(stderr, "vornix-assetgen: cannot replace {}: {}\n", path.string(), error.message());
        fs::remove(temporary, error);
        return false;
    }
    return true;
}

// A 20 m square ground in the XZ plane facing +Y, metres, UVs one per metre.
FbxScene buildPlaneScene() {
    constexpr double kHalfSizeM = 10.0;
    FbxGeometry geometry;
    geometry.positions = {{-kHalfSizeM, 0, -kHalfSizeM}, {kHalfSizeM, 0, -kHalfSizeM},
                          {kHalfSizeM, 0, kHalfSizeM}, {-kHalfSizeM, 0, kHalfSizeM}};
    // Counter-clockwise from above.
    geometry.polygons = {{0, 3, 2, 1}};
    geometry.polygonVertexNormals.assign(4, {0, 1, 0});
    geometry.polygonVertexUvs = {{0, 0}, {0, 20}, {20, 20}, {20, 0}};
    geometry.polygonMaterialSlots = {0};
    FbxScene scene;
    scene.unitScaleFactor = 100.0;
    FbxNode node;
    node.name = "Plane";
    node.geometry = std::move(geometry);
    node.materials = {0};
    scene.nodes.push_back(std::move(node));
    scene.materials.push_back({"Ground", {0.5, 0.5, 0.5}});
    return scene;
}

// Every argument of vornix-assetgen.
void defineAssetgenOptions(CLI::App& app, std::string& clipPath, std::string& assetFolder, std::string& fixtureFolder) {
    oru::tools::describeProgram(app, {
        "vornix-assetgen",
        "<clip.bvh> <asset folder> <fixture folder>",
        "Writes the project's generated assets (avatar model, ground plane, primitive meshes, sky\n"
        "images) and the import test fixtures; a file is rewritten only when its bytes change.\n",
        "",
    });
    app.add_option("CLIP", clipPath, "the take whose skeleton the avatar model gets")->required();
    app.add_option("ASSET_FOLDER", assetFolder, "where the assets go")->required();
    app.add_option("FIXTURE_FOLDER", fixtureFolder, "where the test fixtures go")->required();
}

} // namespace

int main(int argc, char** argv) {
    std::string clipPath;
    std::string assetFolder;
    std::string fixtureFolder;
    CLI::App app;
    defineAssetgenOptions(app, clipPath, assetFolder, fixtureFolder);
    std::string error;
    switch (oru::tools::parseCommandLine(app, argc, argv, error)) {
    case oru::tools::ParseOutcome::HelpRequested:
        fmt::print("{}", app.help());
        return 0;
    case oru::tools::ParseOutcome::Failed:
        fmt::print(stderr, "vornix-assetgen: {}\nusage: vornix-assetgen <clip.bvh> <asset folder> <fixture folder>\n",
                   error);
        return 2;
    case oru::tools::ParseOutcome::Parsed:
        break;
    }
    const auto clip = oru::replay::loadBvhClip(clipPath, error);
    if (!clip) {
        fmt::print(stderr, "vornix-assetgen: {}\n", error);
        return 1;
    }
    const fs::path assets = assetFolder;
    const fs::path fixtures = fixtureFolder;
    bool ok = true;
    ok &= writeIfChanged(assets / "meshes/KVTRobot.fbx", writeFbxAscii(buildAvatarScene(*clip)));
    ok &= writeIfChanged(assets / "materials/kvt_robot/kvt_robot_dark.material", avatarDarkMaterialJson());
    ok &= writeIfChanged(assets / "materials/kvt_robot/kvt_robot_dark.frag", avatarDarkFragmentCode());
    ok &= writeIfChanged(assets / "materials/kvt_robot/kvt_robot_mask.material", avatarMaskMaterialJson());
    ok &= writeIfChanged(assets / "materials/kvt_robot/kvt_robot_mask.frag", avatarMaskFragmentCode());
    ok &= writeIfChanged(assets / "meshes/plane.fbx", writeFbxAscii(buildPlaneScene()));
    ok &= writeIfChanged(assets / "materials/floor_tiles/floor_tiles.material", floorTilesMaterialJson());
    ok &= writeIfChanged(assets / "materials/floor_tiles/floor_tiles.frag", floorTilesFragmentCode());
    ok &= writeIfChanged(assets / "materials/floor_tiles/floor_tiles_albedo.png", floorTilesAlbedoPng());
    ok &= writeIfChanged(assets / "stl_objects/box.stl", writeBinaryStl(unitBoxTriangles()));
    ok &= writeIfChanged(assets / "stl_objects/cylinder.stl", writeBinaryStl(unitCylinderTriangles(48)));
    ok &= writeIfChanged(assets / "stl_objects/sphere.stl", writeBinaryStl(unitSphereTriangles(48, 24)));
    constexpr int kSkyWidth = 1024, kSkyHeight = 512;
    ok &= writeIfChanged(assets / "kloppenheim_02_puresky_2k.hdr",
                         encodeRadianceHdr(makeSkyPixels(kSkyWidth, kSkyHeight, 35.0f, 60.0f, 1.0f), kSkyWidth, kSkyHeight));
    ok &= writeIfChanged(assets / "textures/clear_sky_dome_2k.hdr",
                         encodeRadianceHdr(makeSkyPixels(kSkyWidth, kSkyHeight, 55.0f, 200.0f, 0.0f), kSkyWidth, kSkyHeight));

    ok &= writeIfChanged(fixtures / "skinned.glb", writeSkinnedGlb({}));
    ok &= writeIfChanged(fixtures / "skinned_duplicate_names.glb", writeSkinnedGlb({.duplicateNames = true}));
    ok &= writeIfChanged(fixtures / "skinned_nan_offset.glb", writeSkinnedGlb({.nanInverseBind = true}));
    // 250 segments × (2 × 201 − 2) = 100,000 triangles.
    ok &= writeIfChanged(fixtures / "sphere_100k.stl", writeBinaryStl(unitSphereTriangles(250, 201)));
    // 21,845 triangles are 65,535 indices, the most that 2-byte indices hold; one more needs 4.
    ok &= writeIfChanged(fixtures / "strip_21845.stl", writeBinaryStl(triangleStrip(21845)));
    ok &= writeIfChanged(fixtures / "strip_21846.stl", writeBinaryStl(triangleStrip(21846)));
    // Robot packages: the binary meshes of the committed test package, and the benchmark robot.
    ok &= writeArmPackageMeshes(fixtures / "urdf/vx_arm", writeIfChanged);
    ok &= writeBenchRobotPackage(fixtures / "bench_robot", writeIfChanged);
    return ok ? 0 : 1;
}
