/*
 * Tests mesh import without a GL context. readMeshFile and importSceneMeshes pack Assimp meshes
 * into one ImportedMesh holding raw vertex bytes, index bytes, sub-mesh ranges, bounds and
 * optional bones, and Skeleton::build checks bone order and count. The helpers at the top decode
 * those byte arrays at the attribute offsets the mesh's own format reports. Every check therefore
 * reads through the same layout the importer wrote. The groups cover the shipped assets, index
 * width, skinning, broken files written to a per-test folder, and in-memory aiScenes built by
 * SceneBuilder for exact checks of the packing rules.
 */
#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/MeshFile.h"
#include "engine/src/resources/MeshImporter.h"
#include "engine/src/resources/Skeleton.h"
#include "tests/engine/renderer/LogCapture.h"
#include "tests/engine/resources/MeshTestFiles.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

namespace ilx {
namespace {

namespace fs = std::filesystem;

// memcpy reads a value of any type from any byte offset without alignment or aliasing trouble. The
// caller must keep offset plus sizeof(T) inside the vector.
template <typename T>
T readAt(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// at() throws if the format lacks the location, which fails the test instead of reading stray
// bytes.
std::uint32_t attributeOffset(const ImportedMesh& mesh, std::uint32_t location) {
    return mesh.format.attributes().at(location).offset;
}

glm::vec3 vertexVec3(const ImportedMesh& mesh, std::uint32_t vertex, std::uint32_t location) {
    // The byte offset is vertex times stride plus the attribute offset. With the 24-byte
    // position-plus-normal layout, the normal of vertex 2 starts at 2 * 24 + 12 = 60.
    return readAt<glm::vec3>(mesh.vertexBytes, vertex * mesh.format.stride() + attributeOffset(mesh, location));
}

std::uint32_t indexAt(const ImportedMesh& mesh, std::uint32_t i) {
    // Index width follows indexSizeBytes; any value other than 2 is read as 4 bytes.
    return mesh.indexSizeBytes == 2 ? readAt<std::uint16_t>(mesh.indexBytes, i * 2u) : readAt<std::uint32_t>(mesh.indexBytes, i * 4u);
}

std::optional<MeshFileContents> read(const fs::path& file, bool isStatic = false, bool forceNormals = false) {
    // The empty braces pass default importer settings.
    return readMeshFile(file, isStatic, forceNormals, {});
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        // Named per test and wiped before use, so leftovers from an aborted run cannot affect the
        // next one.
        dir = fs::temp_directory_path() /
              ("ilx_mesh_import_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

// --- Generated assets ---

TEST(GeneratedAssets, AvatarHasEveryBoneNodeAndTheMeshNodesWithTheirSubMeshCounts) {
    // Reads the avatar with the project's importer configuration and post-process flags rather
    // than Assimp's defaults.
    Assimp::Importer importer;
    configureImporter(importer);
    const aiScene* scene = importer.ReadFile((test::assetDir() / "meshes/KVTRobot.fbx").string(), importPostProcessFlags(true));
    ASSERT_NE(scene, nullptr) << importer.GetErrorString();
    std::map<std::string, const aiNode*> nodes;
    // Walks the node tree depth-first with an explicit stack and indexes every node by name; if
    // names repeat, the last one visited wins.
    std::vector<const aiNode*> stack{scene->mRootNode};
    while (!stack.empty()) {
        const aiNode* node = stack.back();
        stack.pop_back();
        nodes[node->mName.C_Str()] = node;
        for (unsigned i = 0; i < node->mNumChildren; ++i) stack.push_back(node->mChildren[i]);
    }
    for (const char* bone : {"Hips", "Spine2", "Head", "LeftHand", "RightHandPinky3", "LeftFoot", "LeftInHandIndex"}) {
        ASSERT_TRUE(nodes.count(bone)) << bone;
        // Bone nodes carry no meshes of their own.
        EXPECT_EQ(nodes[bone]->mNumMeshes, 0u) << bone;
    }
    const std::map<std::string, unsigned> subMeshCounts = {
        {"SM_Spine2", 4}, {"SM_Head", 2}, {"SM_LeftShoulder", 2}, {"SM_RightArm", 2}, {"SM_LeftUpLeg", 1},
        {"SM_RightLeg", 2}, {"SM_LeftFoot", 2}, {"SM_Spine1", 1}, {"SM_Spine", 1}, {"SM_Hips", 2}, {"SM_Neck", 1},
        {"SM_Neck1", 1}, {"SM_LeftHandMiddle1", 1}, {"SM_RightHandPinky2", 1}, {"SM_LeftHandThumb2", 1}};
    for (const auto& [name, count] : subMeshCounts) {
        ASSERT_TRUE(nodes.count(name)) << name;
        const aiNode* node = nodes[name];
        ASSERT_EQ(node->mNumMeshes, count) << name;
        // One sub-mesh per material, in material order, each its own material.
        for (unsigned i = 0; i < count; ++i) {
            const aiMaterial* material = scene->mMaterials[scene->mMeshes[node->mMeshes[i]]->mMaterialIndex];
            // Each sub-mesh's material is named after its node plus its position, for example
            // SM_Head_0 and SM_Head_1.
            EXPECT_EQ(std::string(material->GetName().C_Str()), name + "_" + std::to_string(i));
        }
        // The mesh node hangs under its bone.
        EXPECT_EQ(std::string(node->mParent->mName.C_Str()), name.substr(3));
    }
    // Centimetres: the hips stand 96 cm up.
    EXPECT_FLOAT_EQ(nodes["Hips"]->mTransformation.b4, 96.0f);
}

TEST(GeneratedAssets, PlaneIsATwentyMetreSquareFacingUpWithUvs) {
    // Loaded as static. The plane spans -10 to 10 on X and Z at height 0, 20 m per side, and every
    // normal points straight up.
    const auto contents = read(test::assetDir() / "meshes/plane.fbx", true);
    ASSERT_TRUE(contents);
    const ImportedMesh& mesh = contents->mesh;
    EXPECT_TRUE(mesh.format.contains(locationTexCoord0));
    EXPECT_EQ(mesh.indexCount, 6u);
    EXPECT_EQ(mesh.bounds.min, glm::vec3(-10, 0, -10));
    EXPECT_EQ(mesh.bounds.max, glm::vec3(10, 0, 10));
    for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) EXPECT_EQ(vertexVec3(mesh, v, locationNormal), glm::vec3(0, 1, 0));
}

TEST(GeneratedAssets, PrimitiveMeshesHaveUnitExtentsWithTheCylinderAlongZ) {
    struct Case { const char* file; glm::vec3 min, max; };
    // All three primitives fill the cube from -1 to 1, to within 1e-5.
    for (const Case& c : {Case{"box.stl", {-1, -1, -1}, {1, 1, 1}}, Case{"cylinder.stl", {-1, -1, -1}, {1, 1, 1}},
                          Case{"sphere.stl", {-1, -1, -1}, {1, 1, 1}}}) {
        const auto contents = read(test::assetDir() / "stl_objects" / c.file, true);
        ASSERT_TRUE(contents) << c.file;
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(contents->mesh.bounds.min[axis], c.min[axis], 1e-5) << c.file << " axis " << axis;
            EXPECT_NEAR(contents->mesh.bounds.max[axis], c.max[axis], 1e-5) << c.file << " axis " << axis;
        }
    }
    // Along Z: the caps' centres lie on the Z axis at ±1.
    const auto cylinder = read(test::assetDir() / "stl_objects/cylinder.stl", true);
    // Only a cylinder along Z has a cap centre at (0, 0, 1), and one such vertex is enough.
    bool capCentre = false;
    for (std::uint32_t v = 0; v < cylinder->mesh.vertexCount; ++v)
        capCentre = capCentre || vertexVec3(cylinder->mesh, v, locationPosition) == glm::vec3(0, 0, 1);
    EXPECT_TRUE(capCentre);
}

TEST(GeneratedAssets, SkyImagesAreHdr1024By512) {
    for (const char* file : {"kloppenheim_02_puresky_2k.hdr", "textures/clear_sky_dome_2k.hdr"}) {
        const std::string path = (test::assetDir() / file).string();
        int width = 0, height = 0, channels = 0;
        // stbi_info reads only the header, so this checks size and HDR format without decoding any
        // pixels.
        ASSERT_TRUE(stbi_info(path.c_str(), &width, &height, &channels)) << file;
        EXPECT_TRUE(stbi_is_hdr(path.c_str())) << file;
        EXPECT_EQ(width, 1024);
        EXPECT_EQ(height, 512);
    }
}

// --- Index size ---

TEST(MeshImport, IndexSizeFollowsTheTotalIndexCount) {
    struct Case { const char* file; std::uint32_t indices, sizeBytes; };
    // 65535 indices still fit 2-byte storage while 65538 force 4. The index byte array must be
    // exactly count times width.
    for (const Case& c : {Case{"strip_21845.stl", 65535, 2}, Case{"strip_21846.stl", 65538, 4}}) {
        const auto contents = read(test::fixtureDir() / c.file, true);
        ASSERT_TRUE(contents) << c.file;
        EXPECT_EQ(contents->mesh.indexCount, c.indices) << c.file;
        EXPECT_EQ(contents->mesh.indexSizeBytes, c.sizeBytes) << c.file;
        EXPECT_EQ(contents->mesh.indexBytes.size(), std::size_t(c.indices) * c.sizeBytes);
        // The same triangles either way: check the last one against the positions.
        const ImportedMesh& mesh = contents->mesh;
        const glm::vec3 a = vertexVec3(mesh, indexAt(mesh, mesh.indexCount - 3), locationPosition);
        const glm::vec3 b = vertexVec3(mesh, indexAt(mesh, mesh.indexCount - 2), locationPosition);
        const glm::vec3 d = vertexVec3(mesh, indexAt(mesh, mesh.indexCount - 1), locationPosition);
        // A cross product longer than 0.5 means the last three indices decoded to three distinct,
        // spread-out positions, so neither width garbles the final entries.
        EXPECT_GT(glm::length(glm::cross(b - a, d - a)), 0.5f);
    }
}

// --- Skin and skeleton ---

TEST(MeshImport, SkinnedFileGivesSortedInfluencesWithEmptySlotsAndASkeletonOfItsOffsets) {
    // Default flags: skinned, with normals not forced.
    const auto contents = read(test::fixtureDir() / "skinned.glb");
    ASSERT_TRUE(contents);
    const ImportedMesh& mesh = contents->mesh;
    ASSERT_TRUE(mesh.format.contains(locationJoints));
    ASSERT_TRUE(mesh.format.contains(locationWeights));
    const auto defines = mesh.format.shaderDefines();
    EXPECT_NE(std::find(defines.begin(), defines.end(), "IS_SKINNED"), defines.end());
    ASSERT_TRUE(contents->skeleton);
    const Skeleton& skeleton = *contents->skeleton;
    const int root = *skeleton.boneIndex("Root");
    const int child = *skeleton.boneIndex("Child");
    EXPECT_EQ(skeleton.bones()[static_cast<std::size_t>(child)].parentIndex, root);
    // Every bone's parent index is below its own, so one forward pass can resolve all parents; the
    // root's -1 also satisfies this.
    for (const BoneEntry& bone : skeleton.bones()) EXPECT_LT(bone.parentIndex, bone.index) << bone.name;
    // Inverse binds are the file's: identity for Root, 1 m down for Child.
    EXPECT_EQ(skeleton.inverseBindMatrices()[static_cast<std::size_t>(root)], glm::mat4(1.0f));
    EXPECT_EQ(skeleton.inverseBindMatrices()[static_cast<std::size_t>(child)],
              glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 0)));

    const std::uint32_t stride = mesh.format.stride();
    // Vertices at y = 0 belong wholly to Root and those at y = 2 wholly to Child. The rest are
    // split between the two, with weights summing to 1. checked counts the fully bound ones.
    int checked = 0;
    for (std::uint32_t v = 0; v < mesh.vertexCount; ++v) {
        const float y = vertexVec3(mesh, v, locationPosition).y;
        const auto joints = readAt<std::array<std::int32_t, 4>>(mesh.vertexBytes, v * stride + attributeOffset(mesh, locationJoints));
        const auto weights = readAt<std::array<float, 4>>(mesh.vertexBytes, v * stride + attributeOffset(mesh, locationWeights));
        for (int slot = 0; slot < 4; ++slot) {
            // An unused slot must hold kEmptyJointIndex, so a zero weight cannot be mistaken for a
            // real bone.
            if (weights[slot] == 0.0f) {
                EXPECT_EQ(joints[slot], kEmptyJointIndex) << "vertex " << v << " slot " << slot;
            }
        }
        // Influences are sorted by weight, strongest first.
        EXPECT_GE(weights[0], weights[1]);
        if (y == 0.0f) {
            EXPECT_EQ(joints[0], root);
            EXPECT_EQ(weights[0], 1.0f);
            EXPECT_EQ(joints[1], kEmptyJointIndex);
            EXPECT_EQ(weights[1], 0.0f);
            ++checked;
        } else if (y == 2.0f) {
            EXPECT_EQ(joints[0], child);
            EXPECT_EQ(weights[0], 1.0f);
            ++checked;
        } else {
            EXPECT_EQ(weights[0] + weights[1], 1.0f);
            EXPECT_EQ(joints[2], kEmptyJointIndex);
        }
    }
    EXPECT_EQ(checked, 4);
    // Each of the two bones reports 4 in vertexCount.
    EXPECT_EQ(skeleton.bones()[static_cast<std::size_t>(root)].vertexCount, 4u);
    EXPECT_EQ(skeleton.bones()[static_cast<std::size_t>(child)].vertexCount, 4u);
}

TEST(MeshImport, StaticLoadHasNoSkinAttributesAndNoSkeleton) {
    // A static load of the same file drops the joints, the weights, the skeleton and the bone
    // list.
    const auto contents = read(test::fixtureDir() / "skinned.glb", true);
    ASSERT_TRUE(contents);
    EXPECT_FALSE(contents->mesh.format.contains(locationJoints));
    EXPECT_FALSE(contents->mesh.format.contains(locationWeights));
    EXPECT_FALSE(contents->skeleton);
    EXPECT_TRUE(contents->mesh.bones.empty());
}

TEST(MeshImport, BoneParentsFollowNodesWhenNamesRepeatOrAreEmpty) {
    // The mesh node is also called "Root" and comes after the joint of that name; the
    // armature's name is empty.
    const auto contents = read(test::fixtureDir() / "skinned_duplicate_names.glb");
    ASSERT_TRUE(contents);
    const auto& bones = contents->skeleton->bones();
    const auto childIt = std::find_if(bones.begin(), bones.end(), [](const BoneEntry& b) { return b.name == "Child"; });
    ASSERT_NE(childIt, bones.end());
    // Parents are resolved through the node tree. Child's parent is therefore the joint Root at
    // the origin, not the mesh node that shares its name.
    const BoneEntry& parent = bones[static_cast<std::size_t>(childIt->parentIndex)];
    EXPECT_EQ(parent.name, "Root");
    EXPECT_EQ(parent.localTranslation, glm::vec3(0.0f));
    // The joint named "Root" is the one with a child, not the mesh node of the same name.
    int rootsWithChildren = 0;
    for (const BoneEntry& bone : bones)
        if (bone.name == "Root") rootsWithChildren += bone.index == childIt->parentIndex;
    EXPECT_EQ(rootsWithChildren, 1);
}

TEST(MeshImport, NonFiniteBoneOffsetFailsTheSkinnedLoadButNotTheStaticOne) {
    test::LogCapture log;
    // A NaN in a bone offset fails the skinned load with a log line. The static load never builds
    // a skeleton, so it succeeds.
    EXPECT_FALSE(read(test::fixtureDir() / "skinned_nan_offset.glb"));
    EXPECT_TRUE(log.contains("non-finite offset"));
    EXPECT_TRUE(read(test::fixtureDir() / "skinned_nan_offset.glb", true));
}

// --- Broken files ---

TEST_F(TempDir, DegenerateTrianglesAreDroppedEvenWhenNormalsAreForced) {
    const glm::vec3 a(0, 0, 0), b(1, 0, 0), c(0, 1, 0);
    // Four triangles: {a, a, b} and {b, b, b} have zero area and are removed. The first and the
    // tilted fourth stay, giving 6 indices even with forceNormals set.
    test::writeStl(dir / "degenerate.stl", {{a, b, c}, {a, a, b}, {b, b, b}, {a, b, c + glm::vec3(0, 0, 1)}});
    const auto contents = read(dir / "degenerate.stl", true, true);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->mesh.indexCount, 6u);
}

TEST_F(TempDir, EmptyAndMissingFilesFailWithOneLine) {
    test::writeStl(dir / "empty.stl", {});
    std::ofstream(dir / "garbage.fbx") << "not a model";
    for (const char* file : {"empty.stl", "garbage.fbx", "missing.obj"}) {
        test::LogCapture log;
        EXPECT_FALSE(read(dir / file)) << file;
        // Each failure must log one of the two messages; if neither appears, the whole log text is
        // printed.
        EXPECT_TRUE(log.contains("Failed to load mesh: ") || log.contains("Nothing to draw")) << log.text();
    }
}

TEST_F(TempDir, AllNegativeBoxKeepsItsBoundsOnEveryAxis) {
    // Every coordinate is negative, so the expected max (-3, -6, -8) can only come from the
    // vertices, not from a zero starting value. The sub-mesh's own bounds must agree.
    const glm::vec3 a(-5, -7, -9), b(-3, -7, -9), c(-3, -6, -8);
    test::writeStl(dir / "negative.stl", {{a, b, c}});
    const auto contents = read(dir / "negative.stl", true);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->mesh.bounds.min, glm::vec3(-5, -7, -9));
    EXPECT_EQ(contents->mesh.bounds.max, glm::vec3(-3, -6, -8));
    EXPECT_EQ(contents->mesh.subMeshes.at(0).bounds.max, glm::vec3(-3, -6, -8));
}

// --- In-memory scenes: exact checks of the packing rules ---

struct SceneBuilder {
    // Owns the whole scene; aiScene's destructor frees the root node, materials and meshes
    // allocated here with new.
    aiScene scene;
    SceneBuilder() {
        scene.mRootNode = new aiNode("root");
        // One default material, since new meshes keep material index 0.
        scene.mNumMaterials = 1;
        scene.mMaterials = new aiMaterial*[1]{new aiMaterial()};
    }
    // Normals, when given, must number the same as positions. Indices are taken in threes and any
    // remainder is dropped. Each call grows the mesh list by one, copying it into a fresh array.
    aiMesh* addMesh(std::vector<aiVector3D> positions, std::vector<aiVector3D> normals, std::vector<unsigned> indices) {
        auto* mesh = new aiMesh();
        mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
        mesh->mNumVertices = static_cast<unsigned>(positions.size());
        mesh->mVertices = new aiVector3D[positions.size()];
        std::copy(positions.begin(), positions.end(), mesh->mVertices);
        if (!normals.empty()) {
            mesh->mNormals = new aiVector3D[normals.size()];
            std::copy(normals.begin(), normals.end(), mesh->mNormals);
        }
        mesh->mNumFaces = static_cast<unsigned>(indices.size() / 3);
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            mesh->mFaces[f].mNumIndices = 3;
            mesh->mFaces[f].mIndices = new unsigned[3]{indices[f * 3], indices[f * 3 + 1], indices[f * 3 + 2]};
        }
        auto** meshes = new aiMesh*[scene.mNumMeshes + 1];
        std::copy(scene.mMeshes, scene.mMeshes + scene.mNumMeshes, meshes);
        meshes[scene.mNumMeshes++] = mesh;
        // On the first call the old array is null, and delete[] of null does nothing.
        delete[] scene.mMeshes;
        scene.mMeshes = meshes;
        return mesh;
    }
};

TEST(MeshImportRules, RootTransformMovesPositionsAndTheCofactorTurnsNormalsKeepingZeroOnes) {
    SceneBuilder builder;
    // Stretch x by 2, then move up 5.
    builder.scene.mRootNode->mTransformation = aiMatrix4x4(2, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1, 0, 0, 0, 0, 1);
    const float s = std::sqrt(0.5f);
    // Three normals: one tilted 45 degrees in the xy plane, one zero and one along z.
    builder.addMesh({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{s, s, 0}, {0, 0, 0}, {0, 0, 1}}, {0, 1, 2});
    const auto mesh = importSceneMeshes(builder.scene, {});
    ASSERT_TRUE(mesh);
    // (1, 0, 0) is stretched to (2, 0, 0), then lifted to (2, 5, 0).
    EXPECT_EQ(vertexVec3(*mesh, 0, locationPosition), glm::vec3(2, 5, 0));
    // The surface x + y = const becomes x/2 + y = const: normal along (0.5, 1, 0).
    const glm::vec3 expected = glm::normalize(glm::vec3(0.5f, 1.0f, 0.0f));
    const glm::vec3 normal = vertexVec3(*mesh, 0, locationNormal);
    EXPECT_NEAR(normal.x, expected.x, 1e-6);
    EXPECT_NEAR(normal.y, expected.y, 1e-6);
    // A zero normal stays zero instead of turning into NaN when normalised.
    EXPECT_EQ(vertexVec3(*mesh, 1, locationNormal), glm::vec3(0.0f));
    EXPECT_EQ(vertexVec3(*mesh, 2, locationNormal), glm::vec3(0, 0, 1));
    // The normal is still perpendicular to the transformed surface.
    const glm::vec3 edge = vertexVec3(*mesh, 1, locationPosition) - vertexVec3(*mesh, 0, locationPosition);
    // Vertex 1 maps to (0, 6, 0), so the edge is (-2, 1, 0), and its dot product with (0.5, 1, 0)
    // is -1 + 1 = 0.
    EXPECT_NEAR(glm::dot(edge, normal), 0.0f, 1e-6);
    // Step one: a single mesh without colours or UVs has position then normal.
    EXPECT_EQ(mesh->format.stride(), 24u);
    EXPECT_EQ(attributeOffset(*mesh, locationNormal), 12u);
}

TEST(MeshImportRules, NonFiniteRootTransformBecomesIdentityWithAWarning) {
    SceneBuilder builder;
    // One NaN anywhere in the root matrix makes the whole transform fall back to identity, so (1,
    // 2, 3) comes through unchanged.
    builder.scene.mRootNode->mTransformation.a1 = std::numeric_limits<float>::quiet_NaN();
    builder.addMesh({{1, 2, 3}, {0, 1, 0}, {0, 0, 1}}, {}, {0, 1, 2});
    test::LogCapture log;
    const auto mesh = importSceneMeshes(builder.scene, {});
    ASSERT_TRUE(mesh);
    EXPECT_EQ(vertexVec3(*mesh, 0, locationPosition), glm::vec3(1, 2, 3));
    EXPECT_TRUE(log.contains("[warning] Node root has a non-finite transform"));
}

TEST(MeshImportRules, SubMeshesFollowSceneOrderWithRelativeIndicesAndAFormatOverAllMeshes) {
    SceneBuilder builder;
    // The first mesh has no normals but the second does, so the combined format gains a normal
    // attribute.
    builder.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {0, 1, 2});
    aiMesh* second = builder.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                                     {0, 1, 2, 1, 3, 2});
    second->mName = "second";
    const auto mesh = importSceneMeshes(builder.scene, {});
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->subMeshes.size(), 2u);
    const SubMesh& b = mesh->subMeshes[1].subMesh;
    EXPECT_EQ(mesh->subMeshes[1].name, "second");
    // The second sub-mesh starts after the first one's 3 vertices and 3 indices.
    EXPECT_EQ(b.vertexOffset, 3u);
    EXPECT_EQ(b.vertexCount, 4u);
    EXPECT_EQ(b.indexOffset, 3u);
    EXPECT_EQ(b.indexCount, 6u);
    // Position 3 + 4 is the second sub-mesh's fifth index; its source value 3 is stored as 3, not
    // as 6.
    EXPECT_EQ(indexAt(*mesh, 3 + 4), 3u); // relative to the sub-mesh's first vertex
    // The first mesh lacks normals: its slots stay zero.
    EXPECT_EQ(vertexVec3(*mesh, 0, locationNormal), glm::vec3(0.0f));
    EXPECT_EQ(vertexVec3(*mesh, 3, locationNormal), glm::vec3(0, 0, 1));
}

TEST(MeshImportRules, IndexValueAbove16BitsNeedsFourBytesEvenWithFewIndices) {
    SceneBuilder builder;
    std::vector<aiVector3D> positions(65540);
    for (unsigned i = 0; i < positions.size(); ++i) positions[i] = aiVector3D(float(i), float(i % 7), 0);
    // Only three indices, but the value 65539 exceeds 65535, so width follows the largest value as
    // well as the count. The y values from i % 7 keep vertices 0, 1 and 65539 off one line, so the
    // triangle is not removed as degenerate.
    builder.addMesh(positions, {}, {0, 1, 65539});
    const auto mesh = importSceneMeshes(builder.scene, {});
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->indexSizeBytes, 4u);
    EXPECT_EQ(indexAt(*mesh, 2), 65539u);
}

TEST(MeshImportRules, UnknownBoneIsSkippedWithOneLine) {
    SceneBuilder builder;
    // Naming the root node "joint" gives the first bone a node to bind to; "ghost" matches no
    // node.
    builder.scene.mRootNode->mName = "joint";
    aiMesh* mesh = builder.addMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {0, 1, 2});
    mesh->mNumBones = 2;
    mesh->mBones = new aiBone*[2]{new aiBone(), new aiBone()};
    mesh->mBones[0]->mName = "joint";
    mesh->mBones[1]->mName = "ghost";
    for (aiBone* bone : {mesh->mBones[0], mesh->mBones[1]}) {
        bone->mNumWeights = 1;
        // Both bones give vertex 0 a weight of 0.5.
        bone->mWeights = new aiVertexWeight[1]{aiVertexWeight(0, 0.5f)};
    }
    test::LogCapture log;
    const auto imported = importSceneMeshes(builder.scene, {});
    ASSERT_TRUE(imported);
    EXPECT_EQ(log.count("Cannot find bone in nodes ghost"), 1u);
    ASSERT_EQ(imported->bones.size(), 1u);
    // Only the bone that was found is kept, influencing one vertex. Vertex 0 has joint 0 in the
    // first slot and the other three slots empty.
    EXPECT_EQ(imported->bones[0].vertexCount, 1u);
    const auto joints = readAt<std::array<std::int32_t, 4>>(imported->vertexBytes, attributeOffset(*imported, locationJoints));
    EXPECT_EQ(joints, (std::array<std::int32_t, 4>{0, kEmptyJointIndex, kEmptyJointIndex, kEmptyJointIndex}));
}

TEST(SkeletonBuild, RefusesParentsAfterTheirChildrenAndTooManyJoints) {
    std::vector<BoneEntry> bones(3);
    for (int i = 0; i < 3; ++i) {
        bones[i].name = "b" + std::to_string(i);
        bones[i].index = static_cast<std::int16_t>(i);
        // A simple chain from b0 through b1 to b2, with each parent just before its child.
        bones[i].parentIndex = static_cast<std::int16_t>(i - 1);
    }
    EXPECT_TRUE(Skeleton::build(bones));
    // b1 now names b2, which comes after it, so the build fails and the log names b1.
    bones[1].parentIndex = 2;
    {
        test::LogCapture log;
        EXPECT_FALSE(Skeleton::build(bones));
        EXPECT_TRUE(log.contains("Bone has no parent b1"));
    }
    std::vector<BoneEntry> many(kMaxSkeletonJoints + 1);
    // A root with every other bone under it. kMaxSkeletonJoints bones pass; one more fails with a
    // log line.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].parentIndex = static_cast<std::int16_t>(i == 0 ? -1 : 0);
    EXPECT_TRUE(Skeleton::build(std::vector<BoneEntry>(many.begin(), many.end() - 1)));
    test::LogCapture log;
    EXPECT_FALSE(Skeleton::build(many));
    EXPECT_TRUE(log.contains("raw_skeleton is not validate"));
}

} // namespace
} // namespace ilx
