/*
 * Tests skeletal animation: the runtime skeleton built from the skinned fixture's bones, clip
 * sampling with reusable cursors, layer blending, the local-to-model chain, cross-fades, failure
 * logging and the Animator component. The clip helpers build one track per runtime joint from the
 * rest pose, because sampling refuses a clip whose track count differs from the joint count. A
 * SkeletalAnimation is made with create, given clips through play, and advanced with update.
 * update fills the caller's skinning matrices, and modelMatrices is read afterwards.
 */
#include "engine/src/resources/AnimationClip.h"
#include "engine/src/resources/MeshFile.h"
#include "engine/src/resources/PoseJobs.h"
#include "engine/src/resources/SkeletalAnimation.h"
#include "engine/src/resources/Skeleton.h"
#include "engine/src/scene/Entity.h"
#include "tests/engine/renderer/LogCapture.h"
#include "tests/engine/resources/MeshTestFiles.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace ilx {
namespace {

// glm indexes matrices as [column][row]. Each entry is checked on its own, and a failure names the
// matrix and the entry.
void expectMatrixNear(const glm::mat4& a, const glm::mat4& b, float tolerance, const std::string& what) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) EXPECT_NEAR(a[c][r], b[c][r], tolerance) << what << " [" << c << "][" << r << "]";
}

// Gives null when the fixture cannot be read or has no skeleton.
std::shared_ptr<Skeleton> skinnedFixtureSkeleton() {
    auto contents = readMeshFile(test::fixtureDir() / "skinned.glb", false, false, {});
    return contents ? contents->skeleton : nullptr;
}

// A clip whose every track holds the rest pose at its start and end.
std::shared_ptr<AnimationClip> restPoseClip(const RuntimeSkeleton& skeleton, float durationS) {
    // Each channel has two equal keys at 0 and durationS, so any time in between samples the rest
    // pose exactly.
    auto clip = std::make_shared<AnimationClip>();
    clip->durationS = durationS;
    for (const JointTransform& rest : skeleton.restPose) {
        JointTrack track;
        track.translations = {{0.0f, rest.translation}, {durationS, rest.translation}};
        track.rotations = {{0.0f, rest.rotation}, {durationS, rest.rotation}};
        track.scales = {{0.0f, rest.scale}, {durationS, rest.scale}};
        clip->tracks.push_back(track);
    }
    return clip;
}

// Every joint turned by `angleRad` about Z, constant over the clip.
std::shared_ptr<AnimationClip> turnedClip(const RuntimeSkeleton& skeleton, float angleRad) {
    // The clip lasts 1 s. Left-multiplying applies the Z turn after each key's rest rotation, and
    // an angle of 0 leaves the rest pose unchanged.
    auto clip = restPoseClip(skeleton, 1.0f);
    const glm::quat turn = glm::angleAxis(angleRad, glm::vec3(0, 0, 1));
    for (JointTrack& track : clip->tracks)
        for (auto& key : track.rotations) key.value = turn * key.value;
    return clip;
}

TEST(Animation, RuntimeJointsFollowTheBoneListAndARestPoseClipGivesIdentitySkinning) {
    const auto skeleton = skinnedFixtureSkeleton();
    ASSERT_TRUE(skeleton);
    auto animation = SkeletalAnimation::create(skeleton);
    ASSERT_TRUE(animation);
    const RuntimeSkeleton& runtime = animation->runtimeSkeleton();
    // Runtime joints must keep the bone list's order one to one, so bone indices and parent
    // indices carry over unchanged.
    ASSERT_EQ(runtime.jointCount(), skeleton->bones().size());
    for (std::size_t j = 0; j < runtime.jointCount(); ++j) {
        EXPECT_EQ(runtime.jointNames[j], skeleton->bones()[j].name);
        EXPECT_EQ(runtime.jointParents[j], skeleton->bones()[j].parentIndex);
    }
    // Sampling at 0.3 s into a 2 s rest-pose clip must give the identity for every joint, to
    // within 1e-6.
    animation->play(restPoseClip(runtime, 2.0f));
    std::vector<glm::mat4> skinning;
    animation->update(0.3f, skinning);
    ASSERT_EQ(skinning.size(), runtime.jointCount());
    for (std::size_t j = 0; j < skinning.size(); ++j) expectMatrixNear(skinning[j], glm::mat4(1.0f), 1e-6f, runtime.jointNames[j]);
    // The Child joint's model matrix is its node's place: 1 m up.
    const int child = *skeleton->boneIndex("Child");
    expectMatrixNear(animation->modelMatrices()[static_cast<std::size_t>(child)],
                     glm::translate(glm::mat4(1.0f), glm::vec3(0, 1, 0)), 1e-6f, "Child");
}

TEST(Animation, BlendWeightsZeroAndOneGiveEitherLayerAndZeroTotalGivesTheRestPose) {
    RuntimeSkeleton skeleton;
    skeleton.jointNames = {"a", "b"};
    skeleton.jointParents = {-1, 0};
    // The rest pose gives the expected result for the zero-total-weight case. Its translations
    // (0,1,0) and (0,2,0) differ from both layers.
    skeleton.restPose = {{{0, 1, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}}, {{0, 2, 0}, glm::quat(1, 0, 0, 0), {1, 1, 1}}};
    const std::vector<JointTransform> first = {{{1, 0, 0}, glm::angleAxis(0.5f, glm::vec3(0, 1, 0)), {2, 2, 2}},
                                               {{0, 0, 3}, glm::angleAxis(-1.0f, glm::vec3(1, 0, 0)), {1, 1, 1}}};
    std::vector<JointTransform> second = first;
    // The same rotation as the other hemisphere's quaternion, and one well apart.
    second[0].rotation = -glm::angleAxis(2.0f, glm::vec3(0, 1, 0));
    second[1].translation = {5, 5, 5};
    struct Case { float firstWeight, secondWeight; const std::vector<JointTransform>* expected; };
    // The weights (1,0) and (0,1) must reproduce one layer exactly, and (0,0) must fall back to
    // the rest pose.
    for (const Case& c : {Case{1.0f, 0.0f, &first}, Case{0.0f, 1.0f, &second}, Case{0.0f, 0.0f, &skeleton.restPose}}) {
        std::vector<JointTransform> out;
        ASSERT_TRUE(blendLayers(skeleton, {{&first, c.firstWeight}, {&second, c.secondWeight}}, 0.01f, out));
        for (std::size_t j = 0; j < 2; ++j) {
            const JointTransform& e = (*c.expected)[j];
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(out[j].translation[k], e.translation[k], 1e-6) << c.firstWeight << "/" << c.secondWeight;
                EXPECT_NEAR(out[j].scale[k], e.scale[k], 1e-6);
            }
            // Quaternions are compared by the absolute value of their dot product, so that q and
            // -q count as equal.
            EXPECT_NEAR(std::abs(glm::dot(out[j].rotation, e.rotation)), 1.0f, 1e-6);
        }
    }
    // Half and half: the rotation halfway, whatever the hemisphere of the input.
    std::vector<JointTransform> out;
    ASSERT_TRUE(blendLayers(skeleton, {{&first, 0.5f}, {&second, 0.5f}}, 0.01f, out));
    // The angles 0.5 and 2.0 rad about Y average to 1.25 rad. Because the second quaternion is
    // negated, the result holds only if the blend brings both inputs into one hemisphere before
    // averaging.
    EXPECT_NEAR(std::abs(glm::dot(out[0].rotation, glm::angleAxis(1.25f, glm::vec3(0, 1, 0)))), 1.0f, 1e-6);
    // A NaN weight must make blendLayers fail and not produce a pose.
    EXPECT_FALSE(blendLayers(skeleton, {{&first, std::nanf("")}}, 0.01f, out));
}

TEST(Animation, SamplingInterpolatesAndCursorsGiveTheSameAnswerAsAFreshSearch) {
    RuntimeSkeleton skeleton;
    skeleton.jointNames = {"j"};
    skeleton.jointParents = {-1};
    // The scale track stays empty, so the sampled scale must come from this default rest
    // transform.
    skeleton.restPose = {JointTransform{}};
    AnimationClip clip;
    clip.durationS = 3.0f;
    JointTrack track;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    // The fixed seed 7 keeps the data repeatable. There are 31 keys at 0.0, 0.1, …, 3.0 s, and the
    // rotations flip sign on odd keys.
    for (int k = 0; k <= 30; ++k) {
        const float t = 0.1f * k;
        track.translations.push_back({t, {value(random), value(random), value(random)}});
        glm::quat q = glm::normalize(glm::quat(value(random), value(random), value(random), value(random)));
        track.rotations.push_back({t, k % 2 ? -q : q});
    }
    clip.tracks = {track};
    std::vector<JointTransform> out;
    SamplingContext context;
    ASSERT_TRUE(sampleClip(clip, skeleton, 0.25f, context, out));
    // 0.25 s falls halfway between key 2 (0.2 s) and key 3 (0.3 s), so the translation is their
    // mean.
    const glm::vec3 expected = (track.translations[2].value + track.translations[3].value) * 0.5f;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[0].translation[k], expected[k], 1e-6);
    EXPECT_EQ(out[0].scale, glm::vec3(1.0f)); // empty track: the rest pose
    // Forward, backward and random times through one context equal fresh sampling.
    std::uniform_real_distribution<float> time(-0.5f, 3.5f);
    for (int i = 0; i < 200; ++i) {
        // The first 100 times step forward by 0.031 s up to 3.069 s, beyond the 3 s duration. The
        // next 100 are random in [-0.5, 3.5] and jump both ways, including before the start. A
        // reused cursor must match a fresh one exactly.
        const float t = i < 100 ? i * 0.031f : time(random);
        std::vector<JointTransform> fresh;
        SamplingContext freshContext;
        ASSERT_TRUE(sampleClip(clip, skeleton, t, context, out));
        ASSERT_TRUE(sampleClip(clip, skeleton, t, freshContext, fresh));
        EXPECT_EQ(out[0].translation, fresh[0].translation) << t;
        EXPECT_EQ(out[0].rotation, fresh[0].rotation) << t;
    }
    // A clip made for another skeleton is refused.
    clip.tracks.push_back(track);
    EXPECT_FALSE(sampleClip(clip, skeleton, 0.0f, context, out));
}

TEST(Animation, LocalToModelChainsParentsFirst) {
    RuntimeSkeleton skeleton;
    skeleton.jointNames = {"a", "b", "c"};
    skeleton.jointParents = {-1, 0, 1};
    std::vector<JointTransform> locals = {{{0, 1, 0}, glm::angleAxis(0.3f, glm::vec3(0, 0, 1)), {1, 1, 1}},
                                          {{1, 0, 0}, glm::angleAxis(-0.7f, glm::vec3(0, 1, 0)), {2, 2, 2}},
                                          {{0, 0, 1}, glm::quat(1, 0, 0, 0), {1, 1, 1}}};
    skeleton.restPose = locals;
    std::vector<glm::mat4> models;
    ASSERT_TRUE(localToModel(skeleton, locals, models));
    // Each joint's parent is the one before it, so the expected model matrix accumulates as parent
    // × T × R × S, down the chain a→b→c.
    glm::mat4 chain(1.0f);
    for (std::size_t j = 0; j < 3; ++j) {
        chain = chain * glm::translate(glm::mat4(1.0f), locals[j].translation) * glm::mat4_cast(locals[j].rotation) *
                glm::scale(glm::mat4(1.0f), locals[j].scale);
        expectMatrixNear(models[j], chain, 1e-5f, skeleton.jointNames[j]);
    }
}

TEST(Animation, CrossFadeWeightIsRemainingOverTotalAndEndsOnTheNewClip) {
    const auto skeleton = skinnedFixtureSkeleton();
    auto animation = SkeletalAnimation::create(skeleton);
    ASSERT_TRUE(animation);
    const RuntimeSkeleton& runtime = animation->runtimeSkeleton();
    std::vector<glm::mat4> skinning;
    animation->play(turnedClip(runtime, 0.0f));
    animation->update(0.1f, skinning);
    // A 1 s cross-fade starts after 0.1 s on the unturned clip. After a further 0.25 s, the old
    // clip's weight is the remaining 0.75 out of 1 s.
    animation->play(turnedClip(runtime, 1.0f), 1.0f);
    animation->update(0.25f, skinning);
    EXPECT_FLOAT_EQ(animation->blendWeight(), 0.75f);
    // The root joint: the normalised sum 0.75 × identity + 0.25 × (turn by 1 rad), whose
    // angle is 2 atan(0.25 sin 0.5 / (0.75 + 0.25 cos 0.5)).
    const glm::mat4 root = animation->modelMatrices()[0];
    // Summing 0.75 × (1,0,0,0) and 0.25 × (cos 0.5, 0, 0, sin 0.5), then normalising, gives
    // 2·atan2(0.11986, 0.96940) ≈ 0.2466 rad. A spherical interpolation would give 0.25 rad
    // instead.
    const double expectedAngle = 2.0 * std::atan2(0.25 * std::sin(0.5), 0.75 + 0.25 * std::cos(0.5));
    // The angle of the first column's x and y components is the root's turn about Z.
    EXPECT_NEAR(std::atan2(root[0][1], root[0][0]), expectedAngle, 1e-5);
    // Another full second ends the fade, leaving weight 0 and the root turned by the new clip's 1
    // rad.
    animation->update(1.0f, skinning);
    EXPECT_FLOAT_EQ(animation->blendWeight(), 0.0f);
    EXPECT_NEAR(std::atan2(animation->modelMatrices()[0][0][1], animation->modelMatrices()[0][0][0]), 1.0f, 1e-5);
}

TEST(Animation, FailuresAreLoggedOnceUntilRecoveryAndKeepTheMatrices) {
    const auto skeleton = skinnedFixtureSkeleton();
    auto animation = SkeletalAnimation::create(skeleton);
    ASSERT_TRUE(animation);
    std::vector<glm::mat4> skinning;
    animation->play(restPoseClip(animation->runtimeSkeleton(), 1.0f));
    animation->update(0.1f, skinning);
    const std::vector<glm::mat4> good = skinning;
    auto broken = std::make_shared<AnimationClip>();
    // A clip with no tracks does not match the skeleton's joint count, so every update fails to
    // sample it.
    broken->durationS = 1.0f; // no tracks
    test::LogCapture log;
    animation->play(broken);
    for (int i = 0; i < 3; ++i) animation->update(0.1f, skinning);
    // Three failing updates log one error, and the skinning output keeps the last good matrices
    // exactly.
    EXPECT_EQ(log.count("sampling_job error"), 1u);
    EXPECT_EQ(skinning, good);
    animation->play(restPoseClip(animation->runtimeSkeleton(), 1.0f));
    animation->update(0.1f, skinning);
    animation->play(broken);
    animation->update(0.1f, skinning);
    // A successful update in between resets the logging, so the next failure is logged again.
    EXPECT_EQ(log.count("sampling_job error"), 2u);
}

TEST(Animation, AnimatorComponentRunsItsEvaluation) {
    const auto skeleton = skinnedFixtureSkeleton();
    auto animation = SkeletalAnimation::create(skeleton);
    ASSERT_TRUE(animation);
    animation->play(restPoseClip(animation->runtimeSkeleton(), 1.0f));
    Scene scene;
    Entity entity = scene.createEntity("animated");
    Animator* animator = entity.addComponent<Animator>();
    ASSERT_NE(animator, nullptr);
    animator->update(0.1f);
    // An Animator without an evaluation produces no skinning matrices.
    EXPECT_TRUE(animator->getSkinningMatrices().empty());
    animator->setEvaluation(std::move(animation));
    animator->update(0.1f);
    // Once it has an evaluation, it gives one matrix per bone of the skeleton.
    EXPECT_EQ(animator->getSkinningMatrices().size(), skeleton->bones().size());
}

} // namespace
} // namespace ilx
