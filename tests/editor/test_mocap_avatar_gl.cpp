// The mocap avatar on a GL context (virtual X server): the generated model as the avatar's
// entity tree, its material table, and posing from avatar updates.

#include "editor/AvatarBone.h"
#include "editor/MocapAvatar.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"
#include "tests/engine/renderer/GlTestHarness.h"
#include "tests/engine/renderer/LogCapture.h"
#include "tools/replay_server/BvhClip.h"

#include "TempFolder.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <box2d/b2_world.h>

#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

namespace oru {
namespace {

namespace fs = std::filesystem;

// Finds a bone's tag, its index in kAvatarBoneNames, which avatar.bone and frame.joints also use.
// An unknown name records a non-fatal failure and falls back to tag 0, so the test goes on with
// the first bone.
std::size_t tagOf(std::string_view name) {
    for (std::size_t tag = 0; tag < kAvatarBoneNames.size(); ++tag)
        if (kAvatarBoneNames[tag] == name) return tag;
    ADD_FAILURE() << "no bone " << name;
    return 0;
}

// An avatar update whose every joint has a random unit local rotation and a global position
// (centimetres) around a standing performer.
AvatarFrameRecord randomUpdate(std::uint32_t seed) {
    // A fixed seed makes each update reproducible; tests use different seeds so consecutive
    // updates differ.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    AvatarFrameRecord frame;
    for (std::size_t tag = 0; tag < frame.joints.size(); ++tag) {
        // Four uniform components in [-1, 1], normalised to a unit quaternion; the record keeps
        // them in x, y, z, w order, which the posing test reorders for glm's w-first constructor.
        const glm::quat q = glm::normalize(glm::quat(unit(random), unit(random), unit(random), unit(random)));
        frame.joints[tag].localRotation = {q.x, q.y, q.z, q.w};
        // In centimetres: x and z within ±40, y from 20 to 180, so about ±0.4 m and 0.2 to 1.8 m
        // once scaled.
        frame.joints[tag].globalPositionCm = {40.0f * unit(random), 100.0f + 80.0f * unit(random), 40.0f * unit(random)};
        // All joints present; tests clear flags or spoil values afterwards to exercise the
        // kept-pose paths.
        frame.present[tag] = true;
    }
    return frame;
}

class MocapAvatarGl : public ilx::test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // GL functions can only be loaded once the base class has made a context current, so
        // GlTest::SetUp runs first.
        context = std::make_unique<ilx::RenderContext>(reinterpret_cast<ilx::GlProcLoader>(glfwGetProcAddress));
        resources = std::make_unique<ilx::ResourceManager>(*context, VORNIX_ASSET_DIR, dir.path());
        loader = std::make_unique<ilx::ResourceAssetLoader>(*resources);
        scene = std::make_unique<ilx::Scene>();
        world2D = std::make_unique<ilx::PhysicsWorld2D>(*scene, 0.03f);
    }
    // Scene entities are cleared first, while the physics world, resources and GL context still
    // exist; the owners then go in reverse order of creation, the context last, before the base
    // shuts GL down.
    void TearDown() override {
        scene->clear();
        world2D.reset();
        scene.reset();
        loader.reset();
        resources.reset();
        context.reset();
        GlTest::TearDown();
    }

    // Bundles the scene, render context, resources, loader and physics world that build needs; the
    // physics world is passed as a pointer.
    AvatarServices services() { return {*scene, *context, *resources, *loader, world2D.get()}; }
    // Dereferences the Transform without a check, so it is only used on entities that have one.
    ilx::Transform& transformOf(ilx::Entity entity) { return *entity.getComponent<ilx::Transform>(); }
    // A copy of the generated model with some node names changed, in the test's folder.
    std::string modelWithRenamedNodes(const std::vector<std::pair<std::string, std::string>>& renames) {
        std::ifstream in(fs::path(VORNIX_ASSET_DIR) / kAvatarModelPath, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string fbx = text.str();
        for (const auto& [from, to] : renames) {
            const std::string quoted = "\"Model::" + from + "\"";
            const auto at = fbx.find(quoted);
            EXPECT_NE(at, std::string::npos) << from;
            if (at != std::string::npos) fbx.replace(at, quoted.size(), "\"Model::" + to + "\"");
        }
        // The copy is written into the test's own temporary folder and its path handed to build.
        const fs::path path = dir.path() / "renamed.fbx";
        std::ofstream(path, std::ios::binary) << fbx;
        return path.string();
    }

    // Declared first, so the folder exists before SetUp passes its path to the resource manager.
    vornix_test::TempFolder dir{"mocap-avatar-gl"};
    std::unique_ptr<ilx::RenderContext> context;
    std::unique_ptr<ilx::ResourceManager> resources;
    std::unique_ptr<ilx::ResourceAssetLoader> loader;
    std::unique_ptr<ilx::Scene> scene;
    std::unique_ptr<ilx::PhysicsWorld2D> world2D;
    MocapAvatar avatar;
};

// The log capture wraps the build so that any warning or error it prints fails the last two
// checks.
TEST_F(MocapAvatarGl, BuildMarksTheFiftyNineBonesPicksTheRootAndFillsTheTablesSlots) {
    ilx::test::LogCapture log;
    ASSERT_TRUE(avatar.build(services()));
    ASSERT_TRUE(avatar.built());
    EXPECT_EQ(avatar.root().getName(), "MocapAvatar");
    EXPECT_EQ(transformOf(avatar.root()).getPosition(), kAvatarRootPositionM);
    const auto* collider = avatar.root().getComponent<ilx::Collider2D>();
    ASSERT_NE(collider, nullptr);
    EXPECT_NE(collider->getBody(), nullptr);

    std::size_t marked = 0;
    // Counts every AvatarBone in the scene, so an extra or missing marker shows up even if each
    // tag's lookup below succeeds.
    scene->view<AvatarBone>().each([&](ilx::EntityId, AvatarBone&) { ++marked; });
    EXPECT_EQ(marked, 59u);
    for (std::size_t tag = 0; tag < kAvatarBoneNames.size(); ++tag) {
        ASSERT_TRUE(avatar.bone(tag).isValid()) << kAvatarBoneNames[tag];
        EXPECT_EQ(avatar.bone(tag).getName(), kAvatarBoneNames[tag]);
        EXPECT_TRUE(avatar.bone(tag).hasComponent<AvatarBone>());
    }

    // Every slot of the table holds its file's material; the slots outside it keep the model's.
    const auto dark = resources->loadMaterial(kAvatarDarkMaterialPath);
    const auto mask = resources->loadMaterial(kAvatarMaskMaterialPath);
    ASSERT_TRUE(dark && mask);
    EXPECT_NE(dark, mask);
    // One table row per submesh slot; the per-mesh counts add up as in the trailing sum.
    EXPECT_EQ(avatarMaterialTable().size(), 37u);  // 3 + 5 + 2 + 4 + 2 + 1 + 2 + 18
    for (const AvatarMaterialSlot& slot : avatarMaterialTable()) {
        const auto* renderer = scene->findEntity(slot.entity).getComponent<ilx::MeshRenderer>();
        ASSERT_NE(renderer, nullptr) << slot.entity;
        ASSERT_LT(slot.subMesh, renderer->getMaterials().size()) << slot.entity;
        // Pointers are compared, so this relies on loadMaterial returning the same object for a
        // path already loaded; a slot naming the dark path expects the dark material, any other
        // slot expects the mask.
        EXPECT_EQ(renderer->getMaterials()[slot.subMesh], std::string_view(slot.materialPath) == kAvatarDarkMaterialPath ? dark : mask)
            << slot.entity << " " << slot.subMesh;
    }
    // SM_Spine2 has four submeshes and slot 1 is not in the table, so it must hold neither table
    // material.
    const auto& spine2 = scene->findEntity("SM_Spine2").getComponent<ilx::MeshRenderer>()->getMaterials();
    ASSERT_EQ(spine2.size(), 4u);
    EXPECT_NE(spine2[1], dark);
    EXPECT_NE(spine2[1], mask);
    // Slot 0 of SM_LeftHand is outside the table and must not be the dark material.
    EXPECT_EQ(scene->findEntity("SM_LeftHand").getComponent<ilx::MeshRenderer>()->getMaterials()[0] == dark, false);
    EXPECT_FALSE(log.contains("[warning]")) << log.text();
    EXPECT_FALSE(log.contains("[error]")) << log.text();
}

// What the avatar relies on in the generated model: bones parented as the clips' skeleton
// with identity rest rotations, and each "SM_X" a rigid (unskinned) child of bone X.
TEST_F(MocapAvatarGl, TheGeneratedModelKeepsTheAvatarsContract) {
    ASSERT_TRUE(avatar.build(services()));
    std::string error;
    // The clip's skeleton is the reference: each BVH joint names a bone and its parent index.
    const auto clip = replay::loadBvhClip(fs::path(VORNIX_CLIPS_DIR) / "calm.bvh", error);
    ASSERT_TRUE(clip) << error;
    for (const replay::BvhJoint& joint : clip->joints) {
        ilx::Transform& bone = transformOf(avatar.bone(tagOf(joint.name)));
        // A joint with a negative parent index hangs from the avatar's root entity; any other
        // looks up its parent's name in the clip and then the matching bone.
        const ilx::Entity expectedParent = joint.parent < 0 ? avatar.root() : avatar.bone(tagOf(clip->joints[static_cast<std::size_t>(joint.parent)].name));
        EXPECT_EQ(bone.getParent(), expectedParent) << joint.name;
        // Rest rotations must be exactly identity, so posing can write capture rotations straight
        // in as local rotations.
        EXPECT_EQ(bone.getLocalRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f)) << joint.name;
    }
    std::size_t meshes = 0;
    scene->view<ilx::MeshRenderer>().each([&](ilx::EntityId id, ilx::MeshRenderer& renderer) {
        const ilx::Entity entity(scene.get(), id);
        const std::string name = entity.getName();
        // rfind at position 0 is a starts-with test. An ASSERT inside the lambda only returns from
        // the lambda, so a bad name skips that entity's remaining checks, not the rest of the
        // scene.
        ASSERT_EQ(name.rfind("SM_", 0), 0u) << name;
        // Dropping the three-character "SM_" prefix leaves the bone name, e.g. "SM_Head" gives
        // "Head".
        EXPECT_EQ(entity.getComponent<ilx::Transform>()->getParent(), avatar.bone(tagOf(name.substr(3)))) << name;
        const auto mesh = std::dynamic_pointer_cast<ilx::Mesh>(renderer.getMesh());
        ASSERT_TRUE(mesh) << name;
        // No skeleton means the mesh is rigid and moves only through its parent bone.
        EXPECT_FALSE(mesh->skeleton()) << name;
        ++meshes;
    });
    EXPECT_EQ(meshes, 39u);
}

TEST_F(MocapAvatarGl, RestPoseUntilDataThenEveryBoneTakesItsRotationAndPositionInTheRootsFrame) {
    ASSERT_TRUE(avatar.build(services()));
    std::vector<glm::vec3> rest;
    for (std::size_t tag = 0; tag < kAvatarBoneCount; ++tag) rest.push_back(transformOf(avatar.bone(tag)).getPosition());
    // A default record has no joint present, so every position must stay at rest.
    avatar.pose(AvatarFrameRecord{});  // no joint present: nothing moves
    for (std::size_t tag = 0; tag < kAvatarBoneCount; ++tag) EXPECT_EQ(transformOf(avatar.bone(tag)).getPosition(), rest[tag]);

    const AvatarFrameRecord frame = randomUpdate(7);
    const auto expectPosed = [&](const glm::mat4& rootMatrix) {
        for (std::size_t tag = 0; tag < kAvatarBoneCount; ++tag) {
            const AvatarJointRecord& joint = frame.joints[tag];
            ilx::Transform& bone = transformOf(avatar.bone(tag));
            const glm::quat local = bone.getLocalRotation();
            // glm::quat takes w first; the record stores x, y, z, w.
            const glm::quat expected(joint.localRotation[3], joint.localRotation[0], joint.localRotation[1], joint.localRotation[2]);
            // q and −q are the same rotation.
            EXPECT_NEAR(std::abs(glm::dot(local, expected)), 1.0f, 1e-6f) << kAvatarBoneNames[tag];
            // Centimetres to metres: 150 cm becomes 1.5 m.
            const glm::vec3 capture = glm::vec3(joint.globalPositionCm[0], joint.globalPositionCm[1], joint.globalPositionCm[2]) * 0.01f;
            // Capture positions are global, so each bone must sit at the root's world matrix
            // applied to its capture point, not at an offset from its parent.
            const glm::vec3 world = glm::vec3(rootMatrix * glm::vec4(capture, 1.0f));
            const glm::vec3 posed = bone.getPosition();
            for (int i = 0; i < 3; ++i) EXPECT_NEAR(posed[i], world[i], 1e-6f) << kAvatarBoneNames[tag] << " axis " << i;
        }
    };
    avatar.pose(frame);
    expectPosed(transformOf(avatar.root()).getWorldMatrix());

    // The gizmo moves and turns the root: the figure follows whole.
    transformOf(avatar.root()).setPosition(glm::vec3(2.0f, 0.0f, 1.0f));
    // A turn of 90° about y maps a capture point (0.4, 1, 0) to (0, 1, -0.4); after the move to
    // (2, 0, 1) the bone must sit at (2, 1, 0.6).
    transformOf(avatar.root()).setRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0.0f, 1.0f, 0.0f)));
    avatar.pose(frame);
    const glm::mat4 moved = transformOf(avatar.root()).getWorldMatrix();
    // Column 3 holds the translation, so x must be the new root x of 2.
    EXPECT_NEAR(moved[3][0], 2.0f, 1e-6f);
    expectPosed(moved);
}

TEST_F(MocapAvatarGl, AbsentNonFiniteAndZeroValuesKeepTheBonesLastPose) {
    ASSERT_TRUE(avatar.build(services()));
    // Seed 1 gives the pose the spoiled update must not overwrite; seed 2 below differs in every
    // joint.
    avatar.pose(randomUpdate(1));
    std::vector<std::pair<glm::quat, glm::vec3>> before;
    for (std::size_t tag = 0; tag < kAvatarBoneCount; ++tag) {
        ilx::Transform& bone = transformOf(avatar.bone(tag));
        before.emplace_back(bone.getLocalRotation(), bone.getPosition());
    }
    AvatarFrameRecord next = randomUpdate(2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::size_t absent = tagOf("LeftForeArm"), nanRotation = tagOf("RightForeArm"), zeroRotation = tagOf("Neck1"),
                      infinitePosition = tagOf("RightHand");
    next.present[absent] = false;
    // A NaN in one component makes the whole rotation unusable.
    next.joints[nanRotation].localRotation[2] = nan;
    // A zero quaternion has no direction and cannot be normalised into a rotation.
    next.joints[zeroRotation].localRotation = {0.0f, 0.0f, 0.0f, 0.0f};
    // An infinite height, which would turn into an infinite position.
    next.joints[infinitePosition].globalPositionCm[1] = std::numeric_limits<float>::infinity();
    // A kept bone keeps its local rotation; its world position follows its posed parent.
    avatar.pose(next);
    for (const std::size_t kept : {absent, nanRotation, zeroRotation, infinitePosition})
        EXPECT_EQ(transformOf(avatar.bone(kept)).getLocalRotation(), before[kept].first) << kAvatarBoneNames[kept];
    for (std::size_t tag = 0; tag < kAvatarBoneCount; ++tag) {
        const glm::vec3 position = transformOf(avatar.bone(tag)).getPosition();
        // Positions are checked for all bones, kept ones included, since a kept bone's world
        // position follows its posed parent.
        EXPECT_TRUE(std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z)) << kAvatarBoneNames[tag];
        if (tag == absent || tag == nanRotation || tag == zeroRotation || tag == infinitePosition) continue;
        // Every other bone took seed 2's rotation, which differs from seed 1's.
        EXPECT_NE(transformOf(avatar.bone(tag)).getLocalRotation(), before[tag].first) << kAvatarBoneNames[tag];
    }
}

TEST_F(MocapAvatarGl, ARobotLinkNamedHeadIsNeverPosedEvenAfterASecondBuild) {
    // Created before the avatar and with a bone's name, so a lookup by name could return it
    // instead of the avatar's Head.
    const ilx::Entity robotHead = scene->createEntity("Head");
    transformOf(robotHead).setPosition(glm::vec3(0.3f, 1.5f, 0.0f));
    ASSERT_TRUE(avatar.build(services()));
    const ilx::Entity avatarHead = avatar.bone(tagOf("Head"));
    EXPECT_NE(avatarHead, robotHead);
    // The scene's name lookup still returns the robot link; posing through it would move the wrong
    // entity, and the checks below show it stays put.
    EXPECT_EQ(scene->findEntity("Head"), robotHead);
    avatar.pose(randomUpdate(3));
    EXPECT_EQ(transformOf(robotHead).getPosition(), glm::vec3(0.3f, 1.5f, 0.0f));
    EXPECT_EQ(transformOf(robotHead).getLocalRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_NE(transformOf(avatarHead).getLocalRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // A second build replaces the first figure: the old tree goes at the next update.
    const ilx::Entity firstRoot = avatar.root();
    // Entity count with one figure, to show that a rebuild does not add a second tree.
    const std::size_t entitiesWithOne = scene->entityCount();
    ASSERT_TRUE(avatar.build(services()));
    // The old root is only flagged for destruction, but its collider is already gone, so only the
    // new figure has a body.
    EXPECT_TRUE(firstRoot.hasComponent<ilx::Entity::DestroyFlag>());
    EXPECT_FALSE(firstRoot.hasComponent<ilx::Collider2D>());
    // The scene update removes flagged entities.
    scene->update();
    EXPECT_FALSE(firstRoot.isValid());
    EXPECT_EQ(scene->entityCount(), entitiesWithOne);
    // Only the new root's body is left in the physics world.
    EXPECT_EQ(world2D->world().GetBodyCount(), 1);
    const AvatarFrameRecord frame = randomUpdate(4);
    avatar.pose(frame);
    EXPECT_EQ(transformOf(robotHead).getPosition(), glm::vec3(0.3f, 1.5f, 0.0f));
    EXPECT_EQ(transformOf(robotHead).getLocalRotation(), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    const glm::vec3 head = transformOf(avatar.bone(tagOf("Head"))).getPosition();
    // The new figure is posed from this update: the head's height equals its capture height in
    // metres.
    EXPECT_NEAR(head.y, frame.joints[tagOf("Head")].globalPositionCm[1] * 0.01f, 1e-6f);
}

// Keeps the line vertices the debug-draw queue hands over.
struct LineRecorder : ilx::dd::RenderInterface {
    std::vector<ilx::dd::DrawVertex> vertices;
    void drawLineList(const ilx::dd::DrawVertex* lines, int count, bool) override { vertices.insert(vertices.end(), lines, lines + count); }
    // Camera data is not needed to inspect line vertices.
    void setCamera(const glm::mat4&, int, int) override {}
};

TEST_F(MocapAvatarGl, JointFramesDrawATriadPerBoneAndAGreyLineFromEachParentBone) {
    ASSERT_TRUE(avatar.build(services()));
    avatar.pose(randomUpdate(8));
    LineRecorder recorder;
    ilx::dd::initialise(&recorder);
    // One triad with an identity matrix is queued only to learn how many lines a triad takes.
    ilx::dd::axisTriad(glm::mat4(1.0f), 0.006f, 0.05f);
    const std::size_t linesPerTriad = ilx::dd::queuedLineCount();
    // The reference triad is flushed before the avatar draws, so the count below covers only the
    // avatar's lines.
    ilx::dd::flush(0, 0);
    avatar.drawFrames();
    // One triad per bone, plus one grey line for every bone but the one without a parent bone: 59
    // bones give 58 grey lines.
    EXPECT_EQ(ilx::dd::queuedLineCount(), kAvatarBoneCount * linesPerTriad + (kAvatarBoneCount - 1));
    ilx::dd::flush(0);
    ilx::dd::shutdown();

    // The grey lines run from each bone's parent bone to the bone (the hips have none).
    std::size_t grey = 0;
    // Steps two vertices at a time, reading each line's start and end.
    for (std::size_t v = 0; v + 1 < recorder.vertices.size(); v += 2) {
        const float* from = recorder.vertices[v].data;
        const float* to = recorder.vertices[v + 1].data;
        // A grey line has all three colour channels equal to 128/255; triad lines are skipped.
        if (std::abs(from[3] - 128.0f / 255.0f) > 1e-6f || from[4] != from[3] || from[5] != from[3]) continue;
        ++grey;
        const glm::vec3 end(to[0], to[1], to[2]);
        bool endsAtABone = false;
        // Starts at tag 1, so no grey line may end at tag 0's bone.
        for (std::size_t tag = 1; tag < kAvatarBoneCount; ++tag)
            endsAtABone |= glm::distance(end, transformOf(avatar.bone(tag)).getPosition()) < 1e-5f;
        EXPECT_TRUE(endsAtABone);
        // A line of zero length would mean a bone placed at its parent's position.
        EXPECT_GT(glm::distance(end, glm::vec3(from[0], from[1], from[2])), 0.0f);
    }
    EXPECT_EQ(grey, kAvatarBoneCount - 1u);
}

TEST_F(MocapAvatarGl, AMissingModelLeavesNoAvatarAndAMissingBoneOrMeshOnlyWarns) {
    {
        ilx::test::LogCapture log;
        // A path with no model behind it fails the build and logs an error naming the path.
        EXPECT_FALSE(avatar.build(services(), "meshes/none.fbx"));
        EXPECT_TRUE(log.contains("[error] cannot load meshes/none.fbx")) << log.text();
        EXPECT_FALSE(avatar.built());
        // Posing and drawing must be harmless when nothing was built.
        avatar.pose(randomUpdate(5));  // nothing to pose, nothing breaks
        avatar.drawFrames();
    }
    ilx::test::LogCapture log;
    // Renaming the node LeftHandPinky3 removes that bone, and renaming SM_Head removes that mesh;
    // each loss only warns, and the build still succeeds.
    ASSERT_TRUE(avatar.build(services(), modelWithRenamedNodes({{"LeftHandPinky3", "Pinky3"}, {"SM_Head", "Helmet"}})));
    EXPECT_TRUE(log.contains("[warning]") && log.contains("no bone LeftHandPinky3")) << log.text();
    EXPECT_TRUE(log.contains("no mesh SM_Head")) << log.text();
    EXPECT_FALSE(avatar.bone(tagOf("LeftHandPinky3")).isValid());
    const AvatarFrameRecord frame = randomUpdate(6);
    avatar.pose(frame);
    const std::size_t pinky2 = tagOf("LeftHandPinky2");
    // The bone next to the missing one is still posed: its z is the root's z plus its capture z in
    // metres.
    EXPECT_NEAR(transformOf(avatar.bone(pinky2)).getPosition().z,
                kAvatarRootPositionM.z + frame.joints[pinky2].globalPositionCm[2] * 0.01f, 1e-6f);
    // The other rows of the table are still set.
    EXPECT_EQ(scene->findEntity("SM_LeftArm").getComponent<ilx::MeshRenderer>()->getMaterials()[1],
              resources->loadMaterial(kAvatarDarkMaterialPath));
}

} // namespace
} // namespace oru
