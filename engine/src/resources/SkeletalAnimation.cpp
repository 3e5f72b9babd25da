/*
 * Evaluates a skeleton's pose each frame. play switches clips and may start a cross-fade; update
 * advances clip times, samples one or two clips, blends them while a fade runs, converts locals to
 * model matrices and writes skinning matrices. Instances come only from create, which builds the
 * runtime skeleton from the Skeleton's raw skeleton.
 */
#include "engine/src/resources/SkeletalAnimation.h"

#include "engine/src/core/Log.h"
#include "engine/src/resources/PoseJobs.h"
#include "engine/src/resources/Skeleton.h"

#include <cmath>

namespace ilx {

std::unique_ptr<SkeletalAnimation> SkeletalAnimation::create(std::shared_ptr<const Skeleton> skeleton) {
    if (!skeleton) return nullptr;
    std::optional<RuntimeSkeleton> runtime = RuntimeSkeleton::build(skeleton->rawSkeleton());
    if (!runtime) return nullptr;
    return std::unique_ptr<SkeletalAnimation>(new SkeletalAnimation(std::move(skeleton), std::move(*runtime)));
}

SkeletalAnimation::SkeletalAnimation(std::shared_ptr<const Skeleton> skeleton, RuntimeSkeleton runtime)
    : skeleton_(std::move(skeleton)), runtime_(std::move(runtime)) {}

void SkeletalAnimation::play(std::shared_ptr<const AnimationClip> clip, float blendTimeS) {
    // A fade needs a clip already playing and a positive, finite time; otherwise the previous clip
    // is dropped and the switch is a hard cut.
    if (current_.clip && blendTimeS > 0.0f && std::isfinite(blendTimeS)) {
        previous_ = std::move(current_);
        blendTimeS_ = blendTimeS;
        blendRemainingS_ = blendTimeS;
    } else {
        previous_ = {};
        blendTimeS_ = blendRemainingS_ = 0.0f;
    }
    // The new playback starts at time 0 with a fresh sampling context.
    current_ = {};
    current_.clip = std::move(clip);
}

void SkeletalAnimation::advance(Playback& playback, float dtS) {
    const float duration = playback.clip->durationS;
    playback.timeS += dtS;
    // Loops the time: duration 2 and time 2.5 give 0.5. A non-positive duration leaves the time
    // growing.
    if (duration > 0.0f && std::isfinite(playback.timeS)) playback.timeS = std::fmod(playback.timeS, duration);
    // Written as !(t >= 0) so NaN is reset to 0 as well as negative times.
    if (!(playback.timeS >= 0.0f)) playback.timeS = 0.0f;
}

void SkeletalAnimation::fail(const char* message) {
    if (!failing_) ILX_ERROR("{}", message);
    failing_ = true;
}

void SkeletalAnimation::update(float dtS, std::vector<glm::mat4>& skinningMatrices) {
    if (!current_.clip) return;
    // A negative, NaN or infinite dt becomes 0, so the pose is resampled without advancing.
    const float step = std::isfinite(dtS) && dtS > 0.0f ? dtS : 0.0f;
    advance(current_, step);
    const std::vector<JointTransform>* locals = &current_.locals;
    if (previous_.clip && blendRemainingS_ > 0.0f) {
        advance(previous_, step);
        blendRemainingS_ = std::max(0.0f, blendRemainingS_ - step);
        // Example: blend time 0.5 with 0.3 left gives the previous clip weight 0.6 and the current
        // clip 0.4.
        blendWeight_ = blendRemainingS_ / blendTimeS_;
        if (!sampleClip(*previous_.clip, runtime_, previous_.timeS, previous_.context, previous_.locals) ||
            !sampleClip(*current_.clip, runtime_, current_.timeS, current_.context, current_.locals)) {
            return fail("sampling_job error");
        }
        const std::vector<BlendLayer> layers{{&previous_.locals, blendWeight_}, {&current_.locals, 1.0f - blendWeight_}};
        if (!blendLayers(runtime_, layers, kBlendThreshold, blended_)) return fail("blend_job error");
        locals = &blended_;
        // The previous clip is released after the frame where the fade reached 0.
        if (blendRemainingS_ == 0.0f) previous_ = {};
    } else {
        blendWeight_ = 0.0f;
        if (!sampleClip(*current_.clip, runtime_, current_.timeS, current_.context, current_.locals))
            return fail("sampling_job error");
    }
    if (!localToModel(runtime_, *locals, models_)) return fail("ltm_job error");
    const std::vector<glm::mat4>& inverseBinds = skeleton_->inverseBindMatrices();
    skinningMatrices.resize(models_.size());
    // Joint j's model matrix is multiplied by inverse bind matrix j of the Skeleton.
    for (std::size_t j = 0; j < models_.size(); ++j) skinningMatrices[j] = models_[j] * inverseBinds[j];
    failing_ = false;
}

} // namespace ilx
