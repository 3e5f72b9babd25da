#pragma once

#include "engine/src/resources/RuntimeSkeleton.h"

#include <vector>

namespace ilx {

template <typename T>
struct Keyframe {
    float timeS;
    T value;
};

// Keyframes of one joint, each track sorted by time. An empty track keeps the rest pose's
// value.
struct JointTrack {
    std::vector<Keyframe<glm::vec3>> translations;
    std::vector<Keyframe<glm::quat>> rotations;
    std::vector<Keyframe<glm::vec3>> scales;
};

// A keyframed animation: one track per joint of the skeleton it was made for.
struct AnimationClip {
    float durationS = 0.0f;
    std::vector<JointTrack> tracks;
};

// The last key pair each track used, so that playing forward finds the next pair in a step
// or two instead of a search.
struct SamplingContext {
    std::vector<std::uint32_t> translationCursor, rotationCursor, scaleCursor;
};

// Local transforms of every joint at `timeS` (clamped to the clip): linear interpolation of
// translations and scales, shortest-path normalised interpolation of rotations. False when
// the clip has not one track per joint of `skeleton`, `out` is resized to the joint count.
bool sampleClip(const AnimationClip& clip, const RuntimeSkeleton& skeleton, float timeS, SamplingContext& context,
                std::vector<JointTransform>& out);

} // namespace ilx
