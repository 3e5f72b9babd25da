#pragma once

// Test fixture: builds captured avatar poses from readable inputs.
//
// A pose is a rest skeleton (parent and local offset per bone) plus one local rotation per bone,
// given as axis and angle in degrees. Forward kinematics turns it into the global rotations and
// positions, and the builder hands out one BoneSample per avatar bone tag, ready to be fed to the
// solver, so that tests state poses instead of quaternions.
//
// Everything here is in the Robot's axis convention (see retarget/AxisConvention.h), metres:
//   X forward (the direction the performer faces), Y to the performer's left, Z up.
// The standard rest skeleton is a T-pose standing on the floor (z = 0) facing +X: legs straight
// down along -Z, the left arm along +Y, the right arm along -Y, palms down, fingers straight,
// thumbs forward of the index fingers. With every local rotation the identity, every global
// rotation is the identity too.
//
// Forward kinematics (a bone b with parent p):
//   global rotation G(b) = G(p) * L(b)            (Hamilton product, glm's quat operator*)
//   global position W(b) = W(p) + G(p) * P(b)     (P(b) the local offset)
// and for the root (Hips): G = L, W = P.
//
// This is written with glm alone, independently of the solver's rotation math, so the tests
// check the solver against a second implementation.

#include "retarget/BoneSample.h"
#include "retarget/SkeletonTables.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <cmath>
#include <initializer_list>

namespace oru::test {

inline constexpr float kDegToRad = 0.017453292f;

inline const glm::vec3 kAxisX{1.0f, 0.0f, 0.0f};
inline const glm::vec3 kAxisY{0.0f, 1.0f, 0.0f};
inline const glm::vec3 kAxisZ{0.0f, 0.0f, 1.0f};

// The rotation by angleDeg degrees about axis (normalised here), right-handed.
inline glm::quat axisAngleDeg(const glm::vec3& axis, float angleDeg) {
    const float halfRad = 0.5f * angleDeg * kDegToRad;
    const glm::vec3 unitAxis = glm::normalize(axis);
    const float s = std::sin(halfRad);
    return glm::quat(std::cos(halfRad), unitAxis.x * s, unitAxis.y * s, unitAxis.z * s);
}

// A skeleton at rest: for each avatar bone its parent's tag (-1 for the root) and its offset
// from the parent in the parent's frame, metres. Parents always precede children in the table.
struct RestSkeleton {
    std::array<int, kAvatarBoneCount> parent{};
    std::array<glm::vec3, kAvatarBoneCount> localOffset{};
};

namespace detail {

// Sets a bone of a right-side chain and its mirror (Y negated) on the left side.
inline void setMirrored(RestSkeleton& s, int rightBone, int leftBone, int rightParent,
                        int leftParent, glm::vec3 rightOffset) {
    s.parent[rightBone] = rightParent;
    s.localOffset[rightBone] = rightOffset;
    s.parent[leftBone] = leftParent;
    s.localOffset[leftBone] = glm::vec3(rightOffset.x, -rightOffset.y, rightOffset.z);
}

inline RestSkeleton makeStandardRestSkeleton() {
    using namespace bone;
    RestSkeleton s;
    s.parent[Hips] = -1;
    s.localOffset[Hips] = {0.0f, 0.0f, 0.95f};

    // Legs: hip joint 9 cm to the side and 5 cm below the hips, thigh 42 cm, shin 41 cm,
    // which leaves the ankle 7 cm above the floor.
    setMirrored(s, RightUpLeg, LeftUpLeg, Hips, Hips, {0.0f, -0.09f, -0.05f});
    setMirrored(s, RightLeg, LeftLeg, RightUpLeg, LeftUpLeg, {0.0f, 0.0f, -0.42f});
    setMirrored(s, RightFoot, LeftFoot, RightLeg, LeftLeg, {0.0f, 0.0f, -0.41f});

    const auto chain = [&s](int b, int p, glm::vec3 offset) {
        s.parent[b] = p;
        s.localOffset[b] = offset;
    };
    chain(Spine, Hips, {0.0f, 0.0f, 0.10f});
    chain(Spine1, Spine, {0.0f, 0.0f, 0.12f});
    chain(Spine2, Spine1, {0.0f, 0.0f, 0.12f});
    chain(Neck, Spine2, {0.0f, 0.0f, 0.16f});
    chain(Neck1, Neck, {0.0f, 0.0f, 0.05f});
    chain(Head, Neck1, {0.0f, 0.0f, 0.06f});

    // Arms along -Y (right) and +Y (left).
    setMirrored(s, RightShoulder, LeftShoulder, Spine2, Spine2, {0.0f, -0.04f, 0.12f});
    setMirrored(s, RightArm, LeftArm, RightShoulder, LeftShoulder, {0.0f, -0.14f, 0.0f});
    setMirrored(s, RightForeArm, LeftForeArm, RightArm, LeftArm, {0.0f, -0.28f, 0.0f});
    setMirrored(s, RightHand, LeftHand, RightForeArm, LeftForeArm, {0.0f, -0.25f, 0.0f});

    // Thumb: forward of the index finger and slightly below the palm.
    setMirrored(s, RightHandThumb1, LeftHandThumb1, RightHand, LeftHand, {0.025f, -0.025f, -0.01f});
    setMirrored(s, RightHandThumb2, LeftHandThumb2, RightHandThumb1, LeftHandThumb1,
                {0.0f, -0.035f, 0.0f});
    setMirrored(s, RightHandThumb3, LeftHandThumb3, RightHandThumb2, LeftHandThumb2,
                {0.0f, -0.03f, 0.0f});

    // Fingers: a metacarpal ("InHand") bone, then three phalanges along the arm's direction.
    struct Finger {
        int rightInHand, leftInHand;
        float forwardM;                 // across the palm, index finger in front
        float lengthsM[4];              // metacarpal, phalanges 1 to 3
    };
    const Finger fingers[] = {
        {RightInHandIndex, LeftInHandIndex, 0.02f, {0.01f, 0.07f, 0.04f, 0.025f}},
        {RightInHandMiddle, LeftInHandMiddle, 0.0f, {0.01f, 0.075f, 0.045f, 0.028f}},
        {RightInHandRing, LeftInHandRing, -0.02f, {0.01f, 0.07f, 0.04f, 0.025f}},
        {RightInHandPinky, LeftInHandPinky, -0.04f, {0.01f, 0.06f, 0.03f, 0.02f}},
    };
    for (const Finger& f : fingers) {
        setMirrored(s, f.rightInHand, f.leftInHand, RightHand, LeftHand,
                    {f.forwardM, -f.lengthsM[0], 0.0f});
        for (int k = 1; k <= 3; ++k)
            setMirrored(s, f.rightInHand + k, f.leftInHand + k, f.rightInHand + k - 1,
                        f.leftInHand + k - 1, {0.0f, -f.lengthsM[k], 0.0f});
    }
    return s;
}

} // namespace detail

// The standard T-pose described at the top of this file.
inline const RestSkeleton& standardRestSkeleton() {
    static const RestSkeleton skeleton = detail::makeStandardRestSkeleton();
    return skeleton;
}

// Builds one pose: local rotations per bone (identity unless set), optional offset and root
// changes, and bones marked as never delivered by the stream.
class PoseBuilder {
public:
    PoseBuilder() : PoseBuilder(standardRestSkeleton()) {}
    explicit PoseBuilder(const RestSkeleton& rest) : rest_(rest) {
        localRotation_.fill(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        missing_.fill(false);
    }

    // L(b) := the rotation by angleDeg about axis (replaces what was set before).
    PoseBuilder& set(int bone, const glm::vec3& axis, float angleDeg) {
        localRotation_[bone] = axisAngleDeg(axis, angleDeg);
        return *this;
    }
    // L(b) := q, exactly as given (no normalisation).
    PoseBuilder& setLocal(int bone, const glm::quat& q) {
        localRotation_[bone] = q;
        return *this;
    }
    // L(b) := R(axis, angleDeg) * L(b): a further turn in the parent's frame.
    PoseBuilder& turn(int bone, const glm::vec3& axis, float angleDeg) {
        localRotation_[bone] = axisAngleDeg(axis, angleDeg) * localRotation_[bone];
        return *this;
    }
    // P(b) := offset (metres, parent frame). For the root this is its world position.
    PoseBuilder& offset(int bone, const glm::vec3& localOffsetM) {
        rest_.localOffset[bone] = localOffsetM;
        return *this;
    }
    // The stream never delivered these bones: their samples are all zero (rotations (0,0,0,0)),
    // as a Robot's pose arrays hold them before the first sample. Their children are still
    // posed by forward kinematics as if the bone had the identity local rotation.
    PoseBuilder& missing(std::initializer_list<int> bones) {
        for (int b : bones)
            missing_[b] = true;
        return *this;
    }

    const glm::quat& localRotation(int bone) const { return localRotation_[bone]; }
    const glm::vec3& localOffset(int bone) const { return rest_.localOffset[bone]; }

    // Global rotation and position of every bone by forward kinematics.
    std::array<glm::quat, kAvatarBoneCount> globalRotations() const {
        std::array<glm::quat, kAvatarBoneCount> g{};
        for (int b = 0; b < kAvatarBoneCount; ++b) {
            const int p = rest_.parent[b];
            g[b] = p < 0 ? localRotation_[b] : g[p] * localRotation_[b];
        }
        return g;
    }
    std::array<glm::vec3, kAvatarBoneCount> globalPositions() const {
        const auto g = globalRotations();
        std::array<glm::vec3, kAvatarBoneCount> w{};
        for (int b = 0; b < kAvatarBoneCount; ++b) {
            const int p = rest_.parent[b];
            w[b] = p < 0 ? rest_.localOffset[b] : w[p] + g[p] * rest_.localOffset[b];
        }
        return w;
    }

    // One BoneSample per avatar bone tag, in the Robot's axis convention.
    std::array<BoneSample, kAvatarBoneCount> samples() const {
        const auto g = globalRotations();
        const auto w = globalPositions();
        std::array<BoneSample, kAvatarBoneCount> out{};
        const glm::quat zero(0.0f, 0.0f, 0.0f, 0.0f);
        for (int b = 0; b < kAvatarBoneCount; ++b) {
            if (missing_[b]) {
                out[b] = BoneSample{zero, glm::vec3(0.0f), zero, glm::vec3(0.0f)};
                continue;
            }
            out[b] = BoneSample{localRotation_[b], rest_.localOffset[b], g[b], w[b]};
        }
        return out;
    }

private:
    RestSkeleton rest_;
    std::array<glm::quat, kAvatarBoneCount> localRotation_{};
    std::array<bool, kAvatarBoneCount> missing_{};
};

} // namespace oru::test
