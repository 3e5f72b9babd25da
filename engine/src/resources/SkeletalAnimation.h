#pragma once

#include "engine/src/resources/AnimationClip.h"
#include "engine/src/resources/RuntimeSkeleton.h"
#include "engine/src/scene/Animator.h"

#include <memory>

namespace ilx {

class Skeleton;

// An animator's evaluation over a skeleton: the current clip, and while a cross-fade runs the
// previous one, sampled, blended over the rest pose, turned into model matrices and multiplied
// by the inverse bind matrices.
class SkeletalAnimation final : public AnimatorEvaluation {
public:
    // The blend threshold: below this total layer weight the rest pose fills in.
    static constexpr float kBlendThreshold = 0.01f;

    // Null when the skeleton's raw skeleton does not validate.
    static std::unique_ptr<SkeletalAnimation> create(std::shared_ptr<const Skeleton> skeleton);

    // Plays `clip` from its start, looping. With `blendTimeS` above 0 the clip playing so far
    // fades out over that time: its weight is the remaining blend time over the whole.
    void play(std::shared_ptr<const AnimationClip> clip, float blendTimeS = 0.0f);

    // Nothing without a current clip. A failing job logs once ("sampling_job error",
    // "blend_job error", "ltm_job error") until an update succeeds again, and the matrices
    // keep their last values.
    void update(float dtS, std::vector<glm::mat4>& skinningMatrices) override;

    const RuntimeSkeleton& runtimeSkeleton() const { return runtime_; }
    const std::vector<glm::mat4>& modelMatrices() const { return models_; }
    float blendWeight() const { return blendWeight_; }

private:
    struct Playback {
        std::shared_ptr<const AnimationClip> clip;
        float timeS = 0.0f;
        SamplingContext context;
        std::vector<JointTransform> locals;
    };

    SkeletalAnimation(std::shared_ptr<const Skeleton> skeleton, RuntimeSkeleton runtime);
    void fail(const char* message);
    static void advance(Playback& playback, float dtS);

    std::shared_ptr<const Skeleton> skeleton_;
    RuntimeSkeleton runtime_;
    Playback current_;
    Playback previous_;
    float blendTimeS_ = 0.0f;  // whole cross-fade
    float blendRemainingS_ = 0.0f;
    float blendWeight_ = 0.0f; // of the previous clip
    std::vector<JointTransform> blended_;
    std::vector<glm::mat4> models_;
    bool failing_ = false;
};

} // namespace ilx
