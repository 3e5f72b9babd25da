/*
 * Tests MeshRenderer using fake asset types. FakeLoader hands back preset meshes and materials by
 * path and records each mesh request with its flags. The fixture's mesh has three submeshes with
 * their own materials and a fixed box, and the renderer sits on an entity named Base. collect()
 * turns the renderer's state into Renderable records, which the tests check for material slots,
 * the submesh filter, shadow flags, model matrix, world bounds and bone data.
 */
#include "engine/src/scene/Animator.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include "engine/scene/LogCapture.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ilx {
namespace {

using test::LogCapture;

// The name lets a test tell which material ended up in a slot.
struct FakeMaterial : MaterialAsset {
    explicit FakeMaterial(std::string n) : name(std::move(n)) {}
    std::string name;
};

struct FakeMesh : MeshAsset {
    std::vector<std::shared_ptr<MaterialAsset>> ownMaterials;
    BoundingBox box;
    // The submesh count comes from the number of own materials, so setting ownMaterials sets the
    // count.
    std::size_t subMeshCount() const override { return ownMaterials.size(); }
    std::shared_ptr<MaterialAsset> subMeshMaterial(std::size_t index) const override { return ownMaterials.at(index); }
    BoundingBox bounds() const override { return box; }
};

struct FakeLoader : AssetLoader {
    std::map<std::string, std::shared_ptr<MeshAsset>> meshes;
    std::map<std::string, std::shared_ptr<MaterialAsset>> materials;
    std::vector<std::string> requests;

    // Each request is recorded as the path plus its flags, e.g. "robot/base.stl static", so a test
    // can check what was asked. An unknown path gives null.
    std::shared_ptr<MeshAsset> loadMesh(const std::string& path, bool isStatic, bool forceNormals) override {
        requests.push_back(path + (isStatic ? " static" : "") + (forceNormals ? " normals" : ""));
        const auto found = meshes.find(path);
        return found == meshes.end() ? nullptr : found->second;
    }
    std::shared_ptr<MaterialAsset> loadMaterial(const std::string& path) override {
        const auto found = materials.find(path);
        return found == materials.end() ? nullptr : found->second;
    }
};

std::string materialName(const std::shared_ptr<MaterialAsset>& material) {
    // The cast assumes every non-null material is a FakeMaterial. A null slot reads as "none".
    return material ? static_cast<const FakeMaterial&>(*material).name : "none";
}

class MeshRendererTest : public ::testing::Test {
protected:
    MeshRendererTest() {
        mesh->ownMaterials = {std::make_shared<FakeMaterial>("own0"), std::make_shared<FakeMaterial>("own1"),
                              std::make_shared<FakeMaterial>("own2")};
        mesh->box = {{-1.0f, 0.0f, -2.0f}, {1.0f, 3.0f, 2.0f}};
        loader.meshes["robot/base.stl"] = mesh;
        loader.materials["red.material"] = std::make_shared<FakeMaterial>("red");
    }

    std::vector<Renderable> collect() {
        std::vector<Renderable> out;
        renderer->collect(out);
        return out;
    }
    static std::vector<std::size_t> subMeshes(const std::vector<Renderable>& rs) {
        std::vector<std::size_t> out;
        for (const Renderable& r : rs)
            out.push_back(r.subMeshIndex);
        return out;
    }

    // Members initialize in declaration order, so the mesh and loader exist before the renderer
    // takes &loader, and the scene exists before the entity.
    std::shared_ptr<FakeMesh> mesh = std::make_shared<FakeMesh>();
    FakeLoader loader;
    Scene scene;
    Entity entity = scene.createEntity("Base");
    MeshRenderer* renderer = entity.addComponent<MeshRenderer>(&loader);
};

TEST_F(MeshRendererTest, LoadedMeshGetsOneEmptySlotPerSubMesh) {
    EXPECT_TRUE(renderer->setMesh("robot/base.stl", true, false));
    EXPECT_EQ(loader.requests, std::vector<std::string>{"robot/base.stl static"});
    EXPECT_EQ(renderer->getMesh(), mesh);
    EXPECT_EQ(renderer->getMaterials().size(), 3u);
    // Slots start null, which means the mesh's own material is used.
    EXPECT_EQ(materialName(renderer->getMaterials()[0]), "none");
}

TEST_F(MeshRendererTest, FailedLoadLogsAndKeepsNoMesh) {
    ASSERT_TRUE(renderer->setMesh("robot/base.stl", true, false));
    LogCapture log;
    EXPECT_FALSE(renderer->setMesh("missing.fbx", false, false));
    EXPECT_TRUE(log.contains(spdlog::level::err, "[MeshRenderer::SetMesh] Failed to load mesh missing.fbx"));
    // A failed load drops the mesh loaded before it and its slots, so nothing is collected.
    EXPECT_EQ(renderer->getMesh(), nullptr);
    EXPECT_TRUE(renderer->getMaterials().empty());
    EXPECT_TRUE(collect().empty());
}

TEST_F(MeshRendererTest, MaterialSettersFillSlotsAndIgnoreIndicesOutside) {
    // With no mesh there are no slots to fill, so the call fails.
    EXPECT_FALSE(renderer->setMaterial("red.material")); // no mesh yet
    ASSERT_TRUE(renderer->setMesh("robot/base.stl", false, false));

    EXPECT_TRUE(renderer->setMaterial("red.material"));
    for (const auto& slot : renderer->getMaterials())
        EXPECT_EQ(materialName(slot), "red");

    LogCapture log;
    EXPECT_FALSE(renderer->setMaterial("missing.material"));
    EXPECT_EQ(log.count(spdlog::level::err), 1);
    // A failed material load leaves the slots as they were.
    EXPECT_EQ(materialName(renderer->getMaterials()[2]), "red");

    renderer->setMaterial(1, std::make_shared<FakeMaterial>("blue"));
    // Index 3 equals the slot count, and size_t(-1) wraps to the largest value. Both are past the
    // end and are ignored.
    renderer->setMaterial(3, std::make_shared<FakeMaterial>("outside"));
    renderer->setMaterial(static_cast<std::size_t>(-1), std::make_shared<FakeMaterial>("outside"));
    std::vector<std::string> names;
    for (const auto& slot : renderer->getMaterials())
        names.push_back(materialName(slot));
    EXPECT_EQ(names, (std::vector<std::string>{"red", "blue", "red"}));
}

TEST_F(MeshRendererTest, FilterChoosesTheSubMeshes) {
    ASSERT_TRUE(renderer->setMesh("robot/base.stl", false, false));
    struct Case {
        int index;
        bool only;
        std::vector<std::size_t> expected;
    };
    // Index -1 means no filter either way. An index with "only" keeps that submesh alone, and
    // without "only" it removes it. Index 5 is past the three submeshes, so "only" keeps none and
    // "all but" keeps all.
    const Case cases[] = {
        {-1, true, {0, 1, 2}}, {-1, false, {0, 1, 2}}, {1, true, {1}},         {1, false, {0, 2}},
        {0, false, {1, 2}},    {5, true, {}},          {5, false, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        renderer->setSubMeshFilter(c.index, c.only);
        EXPECT_EQ(subMeshes(collect()), c.expected) << c.index << (c.only ? " only" : " all but");
    }
}

TEST_F(MeshRendererTest, CollectFillsTheRenderableRecord) {
    ASSERT_TRUE(renderer->setMesh("robot/base.stl", false, false));
    renderer->setMaterial(2, std::make_shared<FakeMaterial>("slot2"));
    Transform& t = *entity.getComponent<Transform>();
    t.setPosition({10.0f, 0.0f, 0.0f});
    t.setEulerAngles({0.0f, 90.0f, 0.0f});
    t.setScale({2.0f, 2.0f, 2.0f});

    std::vector<Renderable> rs = collect();
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(materialName(rs[0].material), "own0"); // empty slot: the mesh's own
    EXPECT_EQ(materialName(rs[2].material), "slot2");
    // Both shadow flags are on by default.
    EXPECT_EQ(rs[0].flags, renderableCastsShadows | renderableReceivesShadows);
    EXPECT_EQ(rs[0].modelMatrix, t.getWorldMatrix());
    EXPECT_EQ(rs[0].boneMatrices, nullptr);
    EXPECT_EQ(rs[0].boneCount, 0u);
    EXPECT_EQ(rs[1].mesh, mesh);

    // Second way for the box: the hull of the eight moved corners.
    BoundingBox corners;
    for (int i = 0; i < 8; ++i) {
        const glm::vec3 c((i & 1) ? mesh->box.max.x : mesh->box.min.x, (i & 2) ? mesh->box.max.y : mesh->box.min.y,
                          (i & 4) ? mesh->box.max.z : mesh->box.min.z);
        corners.extend(glm::vec3(t.getWorldMatrix() * glm::vec4(c, 1.0f)));
    }
    for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(rs[0].worldBounds.min[axis], corners.min[axis], 1e-5f);
        EXPECT_NEAR(rs[0].worldBounds.max[axis], corners.max[axis], 1e-5f);
    }

    renderer->castsShadows = false;
    renderer->useExtraMatrix = true;
    renderer->extraMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(0.01f));
    rs = collect();
    EXPECT_EQ(rs[0].flags, renderableReceivesShadows);
    EXPECT_EQ(rs[0].modelMatrix, t.getWorldMatrix() * renderer->extraMatrix);
    // The extra matrix scales in model space before the world matrix: 3 * 0.01 * 2 = 0.06.
    EXPECT_NEAR(rs[0].worldBounds.max.y, 0.06f, 1e-6f);

    renderer->receivesShadows = false;
    EXPECT_EQ(collect()[0].flags, 0u);
}

TEST_F(MeshRendererTest, AnimatorWithoutSkeletonGivesNoBones) {
    ASSERT_TRUE(renderer->setMesh("robot/base.stl", false, false));
    // The Animator is added without any skeleton data.
    entity.addComponent<Animator>();
    const std::vector<Renderable> rs = collect();
    ASSERT_FALSE(rs.empty());
    EXPECT_EQ(rs[0].boneMatrices, nullptr);
    EXPECT_EQ(rs[0].boneCount, 0u);
}

TEST(BoundingBox, EmptyBoxStaysEmptyWhenMoved) {
    // Transforming an empty box keeps its inverted limits, the largest float as min and its
    // negative as max, instead of moving them.
    const BoundingBox moved = BoundingBox{}.transformed(glm::translate(glm::mat4(1.0f), glm::vec3(1.0f)));
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(moved.min, glm::vec3(3.4028235e38f));
    EXPECT_EQ(moved.max, glm::vec3(-3.4028235e38f));
}

} // namespace
} // namespace ilx
