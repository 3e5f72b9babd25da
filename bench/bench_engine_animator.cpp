// One animator update on a 59-joint skeleton during a cross-fade: two 30-key clips sampled,
// blended over the rest pose, turned into model matrices and skinning matrices.
#include "engine/src/resources/SkeletalAnimation.h"
#include "engine/src/resources/Skeleton.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/quaternion.hpp>

#include <random>

namespace {

constexpr int kJointCount = 59;
constexpr int kKeyCount = 30;

std::shared_ptr<ilx::Skeleton> makeSkeleton() {
    std::vector<ilx::BoneEntry> bones(kJointCount);
    for (int i = 0; i < kJointCount; ++i) {
        bones[i].name = "joint" + std::to_string(i);
        bones[i].index = static_cast<std::int16_t>(i);
        // A humanoid-like tree: chains of five hanging off a spine.
        bones[i].parentIndex = static_cast<std::int16_t>(i == 0 ? -1 : (i % 5 == 1 ? (i / 10) : i - 1));
        bones[i].localTranslation = {0.0f, 0.1f, 0.0f};
        bones[i].translation = {0.0f, -0.1f * static_cast<float>(i % 5), 0.0f};
    }
    return ilx::Skeleton::build(bones);
}

std::shared_ptr<ilx::AnimationClip> makeClip(unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    auto clip = std::make_shared<ilx::AnimationClip>();
    clip->durationS = 1.0f;
    clip->tracks.resize(kJointCount);
    for (ilx::JointTrack& track : clip->tracks) {
        for (int k = 0; k < kKeyCount; ++k) {
            const float t = static_cast<float>(k) / (kKeyCount - 1);
            track.translations.push_back({t, {value(random) * 0.01f, 0.1f, value(random) * 0.01f}});
            track.rotations.push_back({t, glm::normalize(glm::quat(2.0f, value(random), value(random), value(random)))});
            track.scales.push_back({t, glm::vec3(1.0f)});
        }
    }
    return clip;
}

void BM_AnimatorUpdateTwoLayers59Joints(benchmark::State& state) {
    auto animation = ilx::SkeletalAnimation::create(makeSkeleton());
    const auto first = makeClip(1), second = makeClip(2);
    std::vector<glm::mat4> skinning;
    animation->play(first);
    animation->update(0.0f, skinning);
    // A cross-fade long enough never to end inside the run.
    animation->play(second, 1.0e9f);
    for (auto _ : state) {
        animation->update(1.0f / 90.0f, skinning);
        benchmark::DoNotOptimize(skinning.data());
    }
    if (animation->blendWeight() <= 0.0f) state.SkipWithError("the cross-fade ended");
}
BENCHMARK(BM_AnimatorUpdateTwoLayers59Joints)->Unit(benchmark::kMicrosecond);

} // namespace
