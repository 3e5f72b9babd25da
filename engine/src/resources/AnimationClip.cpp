/*
 * Samples a keyframed clip into local transforms for each joint at a given time. sampleClip clamps
 * the time to the clip and samples each joint's translation, rotation and scale tracks through
 * sampleTrack. sampleTrack falls back to the rest pose for an empty track and holds the first or
 * last key outside the keyed range. Between keys, findPair finds the surrounding pair starting
 * from the cursor kept in SamplingContext, so forward playback moves a step instead of searching.
 * The cursors are written back for the next call.
 */
#include "engine/src/resources/AnimationClip.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>

namespace ilx {
namespace {

// Index i of the key pair (i, i + 1) around `t`, starting from the cursor.
template <typename T>
std::uint32_t findPair(const std::vector<Keyframe<T>>& keys, float t, std::uint32_t cursor) {
    // sampleTrack only calls this with at least two keys, so last is at least 1 and a pair index
    // runs from 0 to last - 1.
    const auto last = static_cast<std::uint32_t>(keys.size() - 1);
    // A cursor at or past the last key, for example one left by a longer track, is reset so that
    // keys[cursor + 1] stays in range.
    if (cursor >= last) cursor = 0;
    if (keys[cursor].timeS > t) {
        // Played backwards or restarted: search from the beginning.
        const auto it = std::upper_bound(keys.begin(), keys.end(), t, [](float v, const Keyframe<T>& k) { return v < k.timeS; });
        const auto index = static_cast<std::uint32_t>(it - keys.begin());
        // upper_bound finds the first key later than t, and the pair starts one before it. For key
        // times 0, 1 and 2 with t = 1.5 it points at index 2, giving pair 1. The min keeps the
        // pair's second key inside the track.
        return index == 0 ? 0 : std::min(index - 1, last - 1);
    }
    while (cursor + 1 < last && keys[cursor + 1].timeS <= t) ++cursor;
    return cursor;
}

template <typename T, typename Mix>
T sampleTrack(const std::vector<Keyframe<T>>& keys, float t, std::uint32_t& cursor, const T& rest, Mix mix) {
    if (keys.empty()) return rest;
    if (keys.size() == 1 || t <= keys.front().timeS) return keys.front().value;
    if (t >= keys.back().timeS) return keys.back().value;
    cursor = findPair(keys, t, cursor);
    const Keyframe<T>& a = keys[cursor];
    const Keyframe<T>& b = keys[cursor + 1];
    const float span = b.timeS - a.timeS;
    // Two keys at the same time give a span of 0, and alpha 0 then returns the first key instead
    // of dividing by zero.
    const float alpha = span > 0.0f ? (t - a.timeS) / span : 0.0f;
    return mix(a.value, b.value, alpha);
}

glm::vec3 mixVec(const glm::vec3& a, const glm::vec3& b, float alpha) { return a + (b - a) * alpha; }

glm::quat nlerp(const glm::quat& a, const glm::quat& b, float alpha) {
    // q and -q are the same rotation. Negating b when the dot product is negative blends along the
    // shorter arc.
    const glm::quat target = glm::dot(a, b) < 0.0f ? -b : b;
    // A linear blend of unit quaternions is shorter than unit between the ends, so the result is
    // renormalised.
    return glm::normalize(glm::quat(a.w + (target.w - a.w) * alpha, a.x + (target.x - a.x) * alpha,
                                    a.y + (target.y - a.y) * alpha, a.z + (target.z - a.z) * alpha));
}

} // namespace

bool sampleClip(const AnimationClip& clip, const RuntimeSkeleton& skeleton, float timeS, SamplingContext& context,
                std::vector<JointTransform>& out) {
    const std::size_t count = skeleton.jointCount();
    // On a mismatch or a non-finite time the function returns before touching `out` or the
    // cursors.
    if (clip.tracks.size() != count || !std::isfinite(timeS)) return false;
    const float t = std::clamp(timeS, 0.0f, clip.durationS);
    // resize keeps the cursors already there and starts any new joints at 0.
    context.translationCursor.resize(count, 0);
    context.rotationCursor.resize(count, 0);
    context.scaleCursor.resize(count, 0);
    out.resize(count);
    for (std::size_t j = 0; j < count; ++j) {
        const JointTrack& track = clip.tracks[j];
        const JointTransform& rest = skeleton.restPose[j];
        out[j].translation = sampleTrack(track.translations, t, context.translationCursor[j], rest.translation, mixVec);
        out[j].rotation = sampleTrack(track.rotations, t, context.rotationCursor[j], rest.rotation, nlerp);
        out[j].scale = sampleTrack(track.scales, t, context.scaleCursor[j], rest.scale, mixVec);
    }
    return true;
}

} // namespace ilx
