// Our binary STL reader against the model importer it stands in for: every mesh it accepts
// must come out byte for byte as the importer (with the shared settings) and importSceneMeshes
// make it; every file it cannot reproduce exactly must be left to the importer.
#include "engine/src/resources/BinaryStl.h"
#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/MeshFile.h"
#include "engine/src/resources/MeshImporter.h"
#include "tests/engine/renderer/LogCapture.h"
#include "tests/engine/resources/MeshTestFiles.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

namespace ilx {
namespace {

namespace fs = std::filesystem;

struct Facet {
    glm::vec3 normal;
    std::array<glm::vec3, 3> corners;
    std::uint16_t attribute = 0;
};

std::string stlBytes(const std::vector<Facet>& facets, std::string header = "solid part") {
    header.resize(80, ' ');
    std::string bytes = header;
    const auto count = static_cast<std::uint32_t>(facets.size());
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (const Facet& f : facets) {
        bytes.append(reinterpret_cast<const char*>(&f.normal), 12);
        for (const glm::vec3& corner : f.corners)
            bytes.append(reinterpret_cast<const char*>(&corner), 12);
        bytes.append(reinterpret_cast<const char*>(&f.attribute), 2);
    }
    return bytes;
}

void writeFile(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// What the general path makes of the file.
std::optional<ImportedMesh> importerMesh(const fs::path& file) {
    Assimp::Importer importer;
    configureImporter(importer);
    const aiScene* scene = importer.ReadFile(file.string(), importPostProcessFlags(false));
    if (!scene)
        return std::nullopt;
    MeshImportOptions options;
    options.isStatic = true;
    return importSceneMeshes(*scene, options);
}

void expectSameMesh(const ImportedMesh& ours, const ImportedMesh& importer, const std::string& what) {
    EXPECT_EQ(ours.format, importer.format) << what;
    EXPECT_EQ(ours.vertexCount, importer.vertexCount) << what;
    EXPECT_EQ(ours.indexCount, importer.indexCount) << what;
    EXPECT_EQ(ours.indexSizeBytes, importer.indexSizeBytes) << what;
    EXPECT_TRUE(ours.vertexBytes == importer.vertexBytes) << what << ": vertices differ";
    EXPECT_TRUE(ours.indexBytes == importer.indexBytes) << what << ": indices (or their order) differ";
    EXPECT_EQ(ours.bounds.min, importer.bounds.min) << what;
    EXPECT_EQ(ours.bounds.max, importer.bounds.max) << what;
    EXPECT_EQ(ours.hasSkin, importer.hasSkin) << what;
    ASSERT_EQ(ours.subMeshes.size(), importer.subMeshes.size()) << what;
    for (std::size_t i = 0; i < ours.subMeshes.size(); ++i) {
        const ImportedSubMesh& a = ours.subMeshes[i];
        const ImportedSubMesh& b = importer.subMeshes[i];
        EXPECT_EQ(a.name, b.name) << what;
        EXPECT_EQ(a.subMesh.vertexOffset, b.subMesh.vertexOffset) << what;
        EXPECT_EQ(a.subMesh.vertexCount, b.subMesh.vertexCount) << what;
        EXPECT_EQ(a.subMesh.indexOffset, b.subMesh.indexOffset) << what;
        EXPECT_EQ(a.subMesh.indexCount, b.subMesh.indexCount) << what;
        EXPECT_EQ(a.bounds.min, b.bounds.min) << what;
        EXPECT_EQ(a.bounds.max, b.bounds.max) << what;
    }
}

void expectSameAsImporter(const fs::path& file) {
    const std::optional<ImportedMesh> ours = importPlainBinaryStl(file, {});
    ASSERT_TRUE(ours) << file << " was left to the importer";
    const std::optional<ImportedMesh> importer = importerMesh(file);
    ASSERT_TRUE(importer) << file;
    expectSameMesh(*ours, *importer, file.string());
}

class BinaryStl : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("ilx_binary_stl_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(BinaryStl, GeneratedMeshesMatchTheImporter) {
    // The benchmark robot's 50k-triangle CAD part (32-bit indices), a 100k-triangle sphere and
    // the primitives (16-bit indices).
    expectSameAsImporter(test::fixtureDir() / "bench_robot/meshes/visual/link_00.STL");
    expectSameAsImporter(test::fixtureDir() / "sphere_100k.stl");
    for (const char* primitive : {"box.stl", "sphere.stl"})
        expectSameAsImporter(test::assetDir() / "stl_objects" / primitive);
    // The cylinder's seam: cap corners at angles 0 and 2π differ by 1e-16 with one normal,
    // which the importer may or may not join.
    EXPECT_FALSE(importPlainBinaryStl(test::assetDir() / "stl_objects/cylinder.stl", {}));
}

TEST_F(BinaryStl, FlatGridJoinsAllItsCornersAsTheImporterDoes) {
    // One normal everywhere: every shared corner is joined, and the fan order walks a regular
    // grid (diagonals alternating so that vertices have 4 or 8 triangles).
    std::vector<Facet> facets;
    constexpr int n = 40;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const glm::vec3 a(x, y, 0), b(x + 1, y, 0), c(x + 1, y + 1, 0), d(x, y + 1, 0);
            const glm::vec3 up(0, 0, 1);
            if ((x + y) % 2 == 0) {
                facets.push_back({up, {a, b, c}});
                facets.push_back({up, {a, c, d}});
            } else {
                facets.push_back({up, {a, b, d}});
                facets.push_back({up, {b, c, d}});
            }
        }
    writeFile(dir / "grid.stl", stlBytes(facets));
    expectSameAsImporter(dir / "grid.stl");
    EXPECT_EQ(importPlainBinaryStl(dir / "grid.stl", {})->vertexCount, static_cast<std::uint32_t>((n + 1) * (n + 1)));
}

TEST_F(BinaryStl, RandomSoupsWithSharedCornersMatchTheImporter) {
    // Non-manifold soups on a small lattice: many triangles per vertex, several normals per
    // position, normals one unit in the last place apart (joined by the importer's tolerance),
    // disconnected pieces that send the ordering to its dead-end stack and input-order scan.
    const std::array<glm::vec3, 5> normals{glm::vec3(0, 0, 1), glm::vec3(1, 0, 0), glm::vec3(0, -1, 0),
                                           glm::normalize(glm::vec3(1, 1, 1)), glm::vec3(0.6f, 0.8f, 0)};
    for (unsigned seed = 1; seed <= 6; ++seed) {
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> coordinate(0, seed % 2 ? 5 : 12);
        std::uniform_int_distribution<int> pick(0, 9);
        std::vector<Facet> facets;
        while (facets.size() < 3000) {
            Facet f;
            for (glm::vec3& corner : f.corners)
                corner = glm::vec3(coordinate(random), coordinate(random), coordinate(random)) * 0.37f - 1.0f;
            if (f.corners[0] == f.corners[1] || f.corners[1] == f.corners[2] || f.corners[0] == f.corners[2])
                continue;
            const int which = pick(random);
            f.normal = normals[static_cast<std::size_t>(which % 5)];
            if (which >= 8)
                f.normal.z = std::nextafter(f.normal.z, 2.0f);
            facets.push_back(f);
        }
        const fs::path file = dir / ("soup" + std::to_string(seed) + ".stl");
        writeFile(file, stlBytes(facets));
        SCOPED_TRACE(file.string());
        expectSameAsImporter(file);
    }
}

TEST_F(BinaryStl, FilesThatNeedTheImportersRepairsAreLeftToIt) {
    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0), d(1, 1, 0), up(0, 0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"zero normal (the importer makes smooth ones)", stlBytes({{up, {a, b, c}}, {glm::vec3(0), {b, d, c}}})},
        {"non-finite normal", stlBytes({{glm::vec3(nan, 0, 1), {a, b, c}}})},
        {"non-finite corner", stlBytes({{up, {a, b, glm::vec3(0, nan, 0)}}})},
        {"degenerate triangle (dropped by the importer)", stlBytes({{up, {a, b, c}}, {up, {b, b, c}}})},
        {"facet colour", stlBytes({{up, {a, b, c}, 0x8000 | 0x1f}})},
        {"colour in the header", stlBytes({{up, {a, b, c}}}, "solid COLOR=\x10\x20\x30\xff")},
        {"byte-order mark", stlBytes({{up, {a, b, c}}}, "\xef\xbb\xbfsolid part")},
        {"size not 84 + 50 per triangle", stlBytes({{up, {a, b, c}}}) + "\n"},
        {"no triangle", stlBytes({})},
        {"ASCII", "solid part\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
                  "endloop\nendfacet\nendsolid part\n"},
        // Corner b shared with normals 1e-5 apart: the importer's single-precision test decides.
        {"normals at the joining tolerance", stlBytes({{up, {a, b, c}}, {glm::vec3(1e-5f, 0, 1), {b, d, c}}})},
        // Corners 1e-30 and 4e-8 apart (found by fuzzing): the importer may join them.
        {"positions within the importer's tolerance", stlBytes({{up, {a, b, c}}, {up, {b, d, glm::vec3(1e-30f, 1, 0)}}})},
        {"positions 4e-8 apart", stlBytes({{up, {a, b, c}}, {up, {b, d, glm::vec3(0, 1, -4.28e-8f)}}})},
    };
    for (const Case& c : cases) {
        writeFile(dir / "case.stl", c.bytes);
        EXPECT_FALSE(importPlainBinaryStl(dir / "case.stl", {})) << c.what;
    }
    EXPECT_FALSE(importPlainBinaryStl(dir / "missing.stl", {}));
}

TEST_F(BinaryStl, FacetCountThatWrapsTheImportersSizeTestIsRefused) {
    // 2^31 + 1 facets claimed by a one-facet file: 50 × count + 84 wraps to the file's 134
    // bytes in 32 bits, and the importer would allocate some 25 GB and read past the end.
    std::string bytes = stlBytes({{glm::vec3(0, 0, 1), {glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)}}});
    const std::uint32_t count = 0x80000001u;
    std::memcpy(bytes.data() + 80, &count, 4);
    writeFile(dir / "wrap.stl", bytes);
    for (const bool forceNormals : {false, true}) {
        test::LogCapture log;
        EXPECT_FALSE(readMeshFile(dir / "wrap.stl", true, forceNormals, {}));
        EXPECT_TRUE(log.contains("Failed to load mesh: STL header claims 2147483649 facets, the file holds 134 bytes"))
            << log.text();
    }
    EXPECT_FALSE(binaryStlHazard(test::fixtureDir() / "sphere_100k.stl"));
}

TEST_F(BinaryStl, MeshFileReadGivesTheImportersDefaultMaterial) {
    writeFile(dir / "part.STL", stlBytes({{glm::vec3(0, 0, 1), {glm::vec3(0), glm::vec3(1, 0, 0), glm::vec3(0, 1, 0)}}}));
    const TextureLoadFunction noTextures = [](const fs::path&) { return std::shared_ptr<Texture>(); };
    const auto ours = readMeshFile(dir / "part.STL", true, false, noTextures);
    ASSERT_TRUE(ours);
    const auto* material = dynamic_cast<const Material*>(ours->mesh.subMeshes.at(0).subMesh.material.get());
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->name(), (dir / "part.STL").generic_string() + "#0");
    EXPECT_EQ(material->shadingModel(), ShadingModel::DefaultLit);
    EXPECT_EQ(material->blendMode(), BlendMode::Opaque);

    Assimp::Importer importer;
    configureImporter(importer);
    const aiScene* scene = importer.ReadFile((dir / "part.STL").string(), importPostProcessFlags(false));
    ASSERT_TRUE(scene);
    const auto expected = translateImportedMaterial(*scene->mMaterials[0], 0, dir / "part.STL", noTextures);
    EXPECT_EQ(material->hash(), expected->hash());
}

} // namespace
} // namespace ilx
