/*
 * buildRobotScene is tested here without GL. CountingMeshLoader stands in for the asset loader: it
 * records every mesh path asked for and answers with a one-submesh FakeMesh. The fixture's temp
 * folder holds the package's mesh files, with forearm.STL left out. Each test parses a URDF
 * fixture or inline text, builds it into the fixture's Scene, and checks the returned
 * RobotSceneRecord: entity tree and parents, joint components, geometry names and scales,
 * materials, missing meshes, and what is written back into the RetargetConfig. Edge cases use a
 * six-entity scene, destroyRobotScene followed by scene.update(), and a 10000-link chain.
 */
#include "editor/RobotJoint.h"
#include "editor/RobotSceneLoader.h"
#include "robot/UrdfReader.h"

#include "engine/src/resources/Material.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using namespace oru;
namespace fs = std::filesystem;

// The URDF fixtures are read from the source tree.
const fs::path kFixtures = VORNIX_FIXTURE_SOURCE_DIR;

class FakeMesh final : public ilx::MeshAsset {
public:
    std::size_t subMeshCount() const override { return 1; }
    std::shared_ptr<ilx::MaterialAsset> subMeshMaterial(std::size_t) const override { return nullptr; }
    ilx::BoundingBox bounds() const override { return {}; }
};

// Counts what the scene asks for; every request loads.
class CountingMeshLoader final : public ilx::AssetLoader {
public:
    // The path is recorded before a fresh mesh is returned, so duplicate requests show up as
    // repeated entries; both flags are ignored.
    std::shared_ptr<ilx::MeshAsset> loadMesh(const std::string& path, bool, bool) override {
        requested.push_back(path);
        return std::make_shared<FakeMesh>();
    }
    // Materials are never loaded; this always returns null.
    std::shared_ptr<ilx::MaterialAsset> loadMaterial(const std::string&) override { return nullptr; }
    std::vector<std::string> requested;
};

// A parse failure is reported with the reader's error, but the model is still returned so that the
// test goes on.
UrdfModel readModel(const fs::path& file) {
    UrdfModel model;
    std::string error;
    EXPECT_TRUE(readUrdfFile(file, model, error)) << error;
    return model;
}

// Returns the name of the entity's transform parent.
std::string parentName(const ilx::Entity& e) { return e.getComponent<ilx::Transform>()->getParent().getName(); }

// Returns a pointer into the list, or null when the name is absent; callers dereference it without
// checking.
const ilx::Entity* named(const std::vector<ilx::Entity>& list, std::string_view name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const ilx::Entity& e) { return e.getName() == name; });
    return it == list.end() ? nullptr : &*it;
}

// Compares per component with a 1e-6 tolerance and puts the index in the failure message.
void expectVec(const glm::vec3& actual, const glm::vec3& expected) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-6f) << i;
}

class RobotSceneLoader : public ::testing::Test {
protected:
    // The file contents are never parsed, because CountingMeshLoader ignores files. Only which
    // files exist matters here, and that decides what ends up in missingMeshes.
    RobotSceneLoader() {
        // The package's mesh folder as createProject copies it; forearm.STL is absent.
        for (const char* file : {"visual/base_link.STL", "visual/upper_arm.STL", "visual/torso.stl",
                                 "visual/finger.STL", "collision/finger.STL"})
            project.write(file, "solid");
    }

    vornix_test::TempFolder project{"robot-scene"};
    ilx::Scene scene;
    CountingMeshLoader meshes;
    RetargetConfig config;
};

TEST_F(RobotSceneLoader, PackageBecomesTheEntityTree) {
    // Passing a 2D physics world gives the root a Collider2D with a body; the other tests pass
    // none.
    ilx::PhysicsWorld2D world2D(scene, 1.0f / 60.0f);
    const RobotSceneRecord record =
        buildRobotScene(readModel(kFixtures / "urdf/vx_arm/urdf/vx_arm.urdf"), scene, meshes, project.path(), config,
                        &world2D);
    ASSERT_TRUE(record.loaded) << record.error;

    std::vector<std::string> robot;
    for (const ilx::Entity& e : record.robotEntities)
        robot.push_back(e.getName());
    // The list starts with root, robot_offset, robot_trans and world_link, followed by each link
    // with a _link suffix.
    EXPECT_EQ(robot, (std::vector<std::string>{"root", "robot_offset", "robot_trans", "world_link", "base_link_link",
                                               "torso_link", "upper_arm_link", "forearm_link", "hand_link",
                                               "left_finger_link", "right_finger_link", "head_link"}));
    ASSERT_NE(record.root.getComponent<ilx::Collider2D>(), nullptr);
    EXPECT_NE(record.root.getComponent<ilx::Collider2D>()->getBody(), nullptr);
    // robot_offset carries the Euler turn (-90, -90, 0) in degrees.
    expectVec(record.robotOffset.getComponent<ilx::Transform>()->getEulerAngles(), {-90.0f, -90.0f, 0.0f});

    EXPECT_EQ(parentName(record.robotTrans), "robot_offset");
    EXPECT_EQ(parentName(*named(record.robotEntities, "world_link")), "robot_trans");
    EXPECT_EQ(parentName(*named(record.robotEntities, "base_link_link")), "world_link");
    // A movable joint is an entity between two links: torso_link hangs under joint torso_yaw,
    // which hangs under base_link_link.
    EXPECT_EQ(parentName(*named(record.robotEntities, "torso_link")), "torso_yaw");
    EXPECT_EQ(parentName(record.jointByUrdfName.at("torso_yaw")), "base_link_link");
    EXPECT_EQ(parentName(*named(record.robotEntities, "hand_link")), "forearm_link"); // fixed joint: no entity
    // Six joint entities; the fixed joint wrist_mount gets none.
    EXPECT_EQ(record.jointEntities.size(), 6u);
    EXPECT_FALSE(record.jointByUrdfName.contains("wrist_mount"));

    const ilx::Entity shoulder = record.jointByUrdfName.at("shoulder_pitch");
    const auto* shoulderJoint = shoulder.getComponent<RobotJoint>();
    ASSERT_NE(shoulderJoint, nullptr);
    // (0.5, 0.5, 0.5, 0.5) is a turn of 2·acos(0.5) = 120° about (1,1,1)/√3.
    const glm::quat rest = shoulderJoint->restRotation;
    EXPECT_NEAR(rest.w, 0.5f, 1e-6f);
    EXPECT_NEAR(rest.x, 0.5f, 1e-6f);
    EXPECT_NEAR(rest.y, 0.5f, 1e-6f);
    EXPECT_NEAR(rest.z, 0.5f, 1e-6f);
    expectVec(shoulder.getComponent<ilx::Transform>()->getLocalPosition(), {0.0f, 0.15f, 0.3f});
    EXPECT_EQ(shoulderJoint->lower, -1.57f);

    const auto* elbow = record.jointByUrdfName.at("elbow").getComponent<RobotJoint>();
    EXPECT_EQ(elbow->axis, glm::vec3(0, 1, 0));
    EXPECT_EQ(elbow->lower, 0.0f);
    EXPECT_EQ(elbow->upper, 2.35f);
    EXPECT_TRUE(elbow->limited);
    EXPECT_EQ(elbow->urdfName, "elbow");
    const auto* mirror = record.jointByUrdfName.at("gripper_mirror").getComponent<RobotJoint>();
    EXPECT_EQ(mirror->type, UrdfJointType::Prismatic);
    ASSERT_TRUE(mirror->mimic);
    EXPECT_EQ(mirror->mimic->leader, "gripper_slide");

    // Geometry: names by type, scales by size, meshes by their resolved files.
    std::vector<std::string> geometry;
    for (const ilx::Entity& e : record.geometryEntities)
        geometry.push_back(e.getName());
    // Ten geometries in model order; the names come from the file name, or from the built-in mesh
    // path for primitives.
    ASSERT_EQ(geometry.size(), 10u);
    EXPECT_EQ(geometry[0], "base_link.STL");
    EXPECT_EQ(geometry[1], "torso.STL");
    const ilx::Entity& base = record.geometryEntities[0];
    // base_link's mesh gets a local scale of 0.001 on each axis, and forearm's is mirrored with -1
    // on x.
    expectVec(base.getComponent<ilx::Transform>()->getLocalScale(), glm::vec3(0.001f));
    EXPECT_NE(base.getComponent<ilx::MeshRenderer>(), nullptr);
    const ilx::Entity& forearm = record.geometryEntities[3];
    EXPECT_EQ(forearm.getName(), "forearm.STL");
    expectVec(forearm.getComponent<ilx::Transform>()->getLocalScale(), {-1.0f, 1.0f, 1.0f});
    EXPECT_EQ(forearm.getComponent<ilx::MeshRenderer>(), nullptr); // missing file, entity stays
    // missingMeshes keeps the URI as written in the description, not the resolved path.
    EXPECT_EQ(record.missingMeshes, (std::vector<std::string>{"package://vx_arm/meshes/visual/forearm.STL"}));
    const ilx::Entity& palm = record.geometryEntities[4];
    // Primitives are named by the mesh path they request and are sized through their local scale.
    EXPECT_EQ(palm.getName(), "stl_objects/cylinder.stl");
    expectVec(palm.getComponent<ilx::Transform>()->getLocalScale(), {0.04f, 0.04f, 0.03f});
    EXPECT_EQ(record.geometryEntities[5].getName(), "stl_objects/sphere.stl");
    expectVec(record.geometryEntities[9].getComponent<ilx::Transform>()->getLocalScale(), {0.02f, 0.06f, 0.015f});

    // One stem in two folders: two entities, two files.
    EXPECT_EQ(parentName(record.geometryEntities[6]), "left_finger_link");
    EXPECT_EQ(parentName(record.geometryEntities[7]), "right_finger_link");
    const auto finger = [&](const char* folder) {
        // Counts the exact resolved path under the project folder for each subfolder.
        return std::count(meshes.requested.begin(), meshes.requested.end(), (project / folder / "finger.STL").string());
    };
    EXPECT_EQ(finger("visual"), 1);
    EXPECT_EQ(finger("collision"), 1);
    // Nine requests: ten geometries minus the missing forearm. Primitives are requested through
    // the same loader.
    EXPECT_EQ(meshes.requested.size(), 9u); // 10 geometries, one missing

    // Each body gets an info line with its parent, its position and its quaternion; (1,0,0,0) is
    // the identity.
    EXPECT_NE(std::find(record.infoLines.begin(), record.infoLines.end(),
                        "Body=base_link_link, Parent=world_link, Pos=(0,0,0), Quat=(1,0,0,0)"),
              record.infoLines.end());
}

// The material each geometry is drawn with (null: the mesh's own).
std::shared_ptr<ilx::Material> materialOf(const ilx::Entity& geometry) {
    // Only the first material override is used; the result is null when there is no renderer or no
    // override.
    const auto* renderer = geometry.getComponent<ilx::MeshRenderer>();
    if (!renderer || renderer->getMaterials().empty())
        return nullptr;
    // The cast yields null if the first material is not an ilx::Material.
    return std::dynamic_pointer_cast<ilx::Material>(renderer->getMaterials().front());
}

TEST_F(RobotSceneLoader, MaterialColoursReachTheirGeometry) {
    const RobotSceneRecord record =
        buildRobotScene(readModel(kFixtures / "urdf/vx_arm/urdf/vx_arm.urdf"), scene, meshes, project.path(), config);
    ASSERT_TRUE(record.loaded);
    // Finds the first geometry parented to the link; the result of find_if is dereferenced without
    // checking.
    const auto firstUnder = [&](std::string_view link) {
        return *std::find_if(record.geometryEntities.begin(), record.geometryEntities.end(),
                             [&](const ilx::Entity& e) { return parentName(e) == link; });
    };
    const auto grey = materialOf(firstUnder("base_link_link"));  // named at the robot level
    const auto blue = materialOf(firstUnder("torso_link"));      // inline
    ASSERT_TRUE(grey && blue);
    EXPECT_NE(grey, blue);
    EXPECT_EQ(materialOf(firstUnder("head_link")), grey); // one colour, one material
    EXPECT_EQ(grey->shadingModel(), ilx::ShadingModel::DefaultLit);
    EXPECT_EQ(grey->blendMode(), ilx::BlendMode::Opaque);
    // A visual without a material gets no override, so the mesh draws with its own material.
    EXPECT_EQ(materialOf(firstUnder("upper_arm_link")), nullptr); // no material: the mesh's own

    // Alpha below 1 stays translucent; a colour without alpha 1 is not made opaque.
    UrdfModel model;
    std::string error;
    ASSERT_TRUE(readUrdfText(R"(<robot name="glass">
      <link name="housing"><visual><geometry><box size="0.1 0.1 0.1"/></geometry>
        <material name="smoke"><color rgba="0.2 0.2 0.2 0.35"/></material></visual></link>
    </robot>)", "glass.urdf", model, error)) << error;
    // A second robot is built into the same scene.
    const RobotSceneRecord glass = buildRobotScene(model, scene, meshes, project.path(), config);
    const auto smoke = materialOf(glass.geometryEntities.at(0));
    ASSERT_TRUE(smoke);
    // An alpha of 0.35 gives a Transparent blend mode and no face culling.
    EXPECT_EQ(smoke->blendMode(), ilx::BlendMode::Transparent);
    EXPECT_EQ(smoke->cullMode(), ilx::CullMode::None);
}

TEST_F(RobotSceneLoader, JointNamesAndLimitsReachTheConfiguration) {
    JointMapping elbow;
    elbow.retargetJoint = "elbow";
    JointMapping yaw;
    yaw.retargetJoint = "torso_yaw";
    // elbow is mapped twice, so the limits must reach every mapping of that joint, not just the
    // first.
    config.retargetJoints = {elbow, yaw, elbow};
    // The stale list must be replaced, not appended to.
    config.urdfJointNames = {"stale"};
    ASSERT_TRUE(buildRobotScene(readModel(kFixtures / "urdf/vx_arm/urdf/vx_arm.urdf"), scene, meshes, project.path(),
                                config)
                    .loaded);
    // Only four of the six joint entities are listed; the two prismatic gripper joints are left
    // out.
    EXPECT_EQ(config.urdfJointNames, (std::vector<std::string>{"torso_yaw", "shoulder_pitch", "elbow", "head_pan"}));
    // Lower 0, upper 2.35 reaches every mapping of the joint.
    for (std::size_t i : {0u, 2u}) {
        EXPECT_EQ(config.retargetJoints[i].min, 0.0f);
        EXPECT_EQ(config.retargetJoints[i].max, 2.35f);
    }
    // An effort-only limit (0, 0) leaves the mapping's range alone.
    EXPECT_EQ(config.retargetJoints[1].min, JointMapping{}.min);
    EXPECT_EQ(config.retargetJoints[1].max, JointMapping{}.max);
}

TEST_F(RobotSceneLoader, JointNamedLikeASceneEntityIsFoundByItsDescriptionName) {
    const UrdfModel model = readModel(kFixtures / "urdf/primitives_only/urdf/boxy.urdf");
    // The same model is built twice into one scene, so the entity names collide.
    const RobotSceneRecord first = buildRobotScene(model, scene, meshes, project.path(), config);
    const RobotSceneRecord second = buildRobotScene(model, scene, meshes, project.path(), config);
    ASSERT_TRUE(first.loaded && second.loaded);
    for (const RobotSceneRecord* record : {&first, &second}) {
        const ilx::Entity root = record->jointByUrdfName.at("root");
        // The joint named "root" is a different entity from the record's root.
        EXPECT_NE(root, record->root);
        EXPECT_NE(root.getName(), "root"); // renamed by the scene
        EXPECT_EQ(root.getComponent<RobotJoint>()->urdfName, "root");
        // robotEntities[4] comes after root, robot_offset, robot_trans and world_link.
        EXPECT_EQ(parentName(root), record->robotEntities[4].getName()); // pelvis_link
    }
    // Each build has its own Hips entity.
    EXPECT_NE(first.jointByUrdfName.at("Hips"), second.jointByUrdfName.at("Hips"));
    // The link named "world" is the world body: pelvis hangs under world_link at its origin.
    const ilx::Entity pelvis = first.robotEntities[4];
    EXPECT_EQ(pelvis.getName(), "pelvis_link");
    EXPECT_EQ(parentName(pelvis), "world_link");
    // pelvis sits 0.9 up from world_link's origin.
    expectVec(pelvis.getComponent<ilx::Transform>()->getLocalPosition(), {0.0f, 0.0f, 0.9f});
    // The box of "0.2 0.4 0.6" is scaled by its half extents.
    expectVec(first.geometryEntities[0].getComponent<ilx::Transform>()->getLocalScale(), {0.1f, 0.2f, 0.3f});
    // The box primitive is requested by its built-in path.
    EXPECT_EQ(meshes.requested.front(), "stl_objects/box.stl");
}

TEST_F(RobotSceneLoader, DestroyingTheRecordLeavesTheSceneAsBefore) {
    const std::size_t before = scene.entityCount();
    RobotSceneRecord record = buildRobotScene(readModel(kFixtures / "urdf/primitives_only/urdf/boxy.urdf"), scene,
                                              meshes, project.path(), config);
    ASSERT_TRUE(record.loaded);
    EXPECT_GT(scene.entityCount(), before);
    destroyRobotScene(record);
    // Destruction takes effect only on update, and only then does entityCount return to its
    // earlier value.
    scene.update();
    EXPECT_EQ(scene.entityCount(), before);
    // destroyRobotScene also empties the record's entity lists.
    EXPECT_TRUE(record.robotEntities.empty());
    EXPECT_FALSE(scene.findEntity("robot_trans").isValid());
}

TEST_F(RobotSceneLoader, FullSceneMakesNothingAndLeavesTheConfigurationAlone) {
    // A scene made with 6 cannot hold vx_arm, whose robot alone has twelve entities.
    ilx::Scene small(6);
    config.urdfJointNames = {"kept"};
    RobotSceneRecord record = buildRobotScene(readModel(kFixtures / "urdf/vx_arm/urdf/vx_arm.urdf"), small, meshes,
                                              project.path(), config);
    EXPECT_FALSE(record.loaded);
    EXPECT_FALSE(record.error.empty());
    EXPECT_TRUE(record.robotEntities.empty());
    small.update();
    // Whatever the failed build created is gone once the scene updates.
    EXPECT_EQ(small.entityCount(), 0u);
    EXPECT_EQ(config.urdfJointNames, std::vector<std::string>{"kept"});
}

TEST_F(RobotSceneLoader, TenThousandLinkChainLoads) {
    std::string text = "<robot name=\"chain\">\n";
    // Links l0 to l9999 are chained by 9999 revolute joints, each offset 0.001 along z.
    for (int i = 0; i < 10000; ++i)
        text += "<link name=\"l" + std::to_string(i) + "\"/>\n";
    for (int i = 1; i < 10000; ++i)
        text += "<joint name=\"j" + std::to_string(i) + "\" type=\"revolute\"><parent link=\"l" + std::to_string(i - 1) +
                "\"/><child link=\"l" + std::to_string(i) + "\"/><origin xyz=\"0 0 0.001\"/></joint>\n";
    UrdfModel model;
    std::string error;
    ASSERT_TRUE(readUrdfText(text + "</robot>", "chain.urdf", model, error)) << error;
    const RobotSceneRecord record = buildRobotScene(model, scene, meshes, project.path(), config);
    ASSERT_TRUE(record.loaded);
    EXPECT_EQ(record.jointEntities.size(), 9999u);
    // The last robot entity is the tip link l9999.
    const glm::vec3 tip = record.robotEntities.back().getComponent<ilx::Transform>()->getPosition();
    // 9999 × 0.001 = 9.999; taking the length makes the check independent of robot_offset's
    // rotation.
    EXPECT_NEAR(glm::length(tip), 9.999f, 1e-3f);
}

} // namespace
