#pragma once

#include "retarget/AvatarFrameRecord.h"
#include "retarget/BoneSample.h"

#include <glm/ext/vector_double3.hpp>

#include <cstddef>
#include <span>

namespace oru::test {

// The SDK's values of one joint whose intake gives `sample` (the Robot's convention): the
// rotation exactly, the position to the nearest float after the centimetre round trip.
inline AvatarJointRecord avatarJointFromSample(const BoneSample& sample) {
    const auto sdkRotation = [](const glm::quat& q) {
        // the Robot holds an SDK rotation (x, y, z, w) as (-z, x, -y, w)
        return std::array<float, 4>{q.y, -q.z, -q.x, q.w};
    };
    const auto sdkPositionCm = [](const glm::vec3& p) {
        // the Robot holds an SDK position (x, y, z) as (z, x, y) times 0.01
        const glm::dvec3 cm = glm::dvec3(p) * 100.0;
        return std::array<float, 3>{float(cm.y), float(cm.z), float(cm.x)};
    };
    AvatarJointRecord joint;
    joint.localRotation = sdkRotation(sample.localRotation);
    joint.localPositionCm = sdkPositionCm(sample.localPosition);
    joint.globalRotation = sdkRotation(sample.globalRotation);
    joint.globalPositionCm = sdkPositionCm(sample.globalPosition);
    return joint;
}

// A frame with the first samples.size() joints present (at most the 59 of the table).
inline AvatarFrameRecord avatarFrameFromSamples(std::span<const BoneSample> samples) {
    AvatarFrameRecord frame;
    for (std::size_t tag = 0; tag < samples.size() && tag < frame.joints.size(); ++tag) {
        frame.joints[tag] = avatarJointFromSample(samples[tag]);
        frame.present[tag] = true;
    }
    return frame;
}

} // namespace oru::test
