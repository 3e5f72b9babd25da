// Poses of the fake avatar: the clips' 59-joint skeleton (assets/clips, the same rest offsets
// as the generated avatar model) posed by forward kinematics in the SDK's convention.

#include "tests/mocap/FakeLumivo.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <cmath>

namespace oru::test {
namespace {

struct RestBone {
    int parent;          // index in the avatar bone table, -1 for the hips
    glm::vec3 offsetCm;  // from the parent joint in the parent's frame, rest pose
};

// In avatar bone table order ("Hips" to "LeftHandPinky3").
const RestBone kRestSkeleton[59] = {
    {-1, {0.0f, 0.0f, 0.0f}},  // Hips
    {0, {-9.0f, -4.0f, 0.0f}},  // RightUpLeg
    {1, {0.0f, -42.0f, 0.0f}},  // RightLeg
    {2, {0.0f, -42.0f, 0.0f}},  // RightFoot
    {0, {9.0f, -4.0f, 0.0f}},  // LeftUpLeg
    {4, {0.0f, -42.0f, 0.0f}},  // LeftLeg
    {5, {0.0f, -42.0f, 0.0f}},  // LeftFoot
    {0, {0.0f, 8.0f, 0.0f}},  // Spine
    {7, {0.0f, 12.0f, 0.0f}},  // Spine1
    {8, {0.0f, 12.0f, 0.0f}},  // Spine2
    {9, {0.0f, 18.0f, 0.5f}},  // Neck
    {10, {0.0f, 6.0f, 0.5f}},  // Neck1
    {11, {0.0f, 6.0f, 0.0f}},  // Head
    {9, {-3.0f, 14.0f, 0.0f}},  // RightShoulder
    {13, {-15.0f, 0.0f, 0.0f}},  // RightArm
    {14, {-28.0f, 0.0f, 0.0f}},  // RightForeArm
    {15, {-25.0f, 0.0f, 0.0f}},  // RightHand
    {16, {-2.5f, -1.0f, 3.0f}},  // RightHandThumb1
    {17, {-3.0f, 0.0f, 1.5f}},  // RightHandThumb2
    {18, {-2.5f, 0.0f, 1.0f}},  // RightHandThumb3
    {16, {-1.5f, 0.0f, 2.0f}},  // RightInHandIndex
    {20, {-7.0f, 0.0f, 0.5f}},  // RightHandIndex1
    {21, {-4.0f, 0.0f, 0.0f}},  // RightHandIndex2
    {22, {-2.5f, 0.0f, 0.0f}},  // RightHandIndex3
    {16, {-1.5f, 0.0f, 0.7f}},  // RightInHandMiddle
    {24, {-7.5f, 0.0f, 0.0f}},  // RightHandMiddle1
    {25, {-4.5f, 0.0f, 0.0f}},  // RightHandMiddle2
    {26, {-2.8f, 0.0f, 0.0f}},  // RightHandMiddle3
    {16, {-1.5f, 0.0f, -0.7f}},  // RightInHandRing
    {28, {-7.0f, 0.0f, -0.3f}},  // RightHandRing1
    {29, {-4.2f, 0.0f, 0.0f}},  // RightHandRing2
    {30, {-2.6f, 0.0f, 0.0f}},  // RightHandRing3
    {16, {-1.5f, 0.0f, -2.0f}},  // RightInHandPinky
    {32, {-6.5f, 0.0f, -0.5f}},  // RightHandPinky1
    {33, {-3.2f, 0.0f, 0.0f}},  // RightHandPinky2
    {34, {-2.0f, 0.0f, 0.0f}},  // RightHandPinky3
    {9, {3.0f, 14.0f, 0.0f}},  // LeftShoulder
    {36, {15.0f, 0.0f, 0.0f}},  // LeftArm
    {37, {28.0f, 0.0f, 0.0f}},  // LeftForeArm
    {38, {25.0f, 0.0f, 0.0f}},  // LeftHand
    {39, {2.5f, -1.0f, 3.0f}},  // LeftHandThumb1
    {40, {3.0f, 0.0f, 1.5f}},  // LeftHandThumb2
    {41, {2.5f, 0.0f, 1.0f}},  // LeftHandThumb3
    {39, {1.5f, 0.0f, 2.0f}},  // LeftInHandIndex
    {43, {7.0f, 0.0f, 0.5f}},  // LeftHandIndex1
    {44, {4.0f, 0.0f, 0.0f}},  // LeftHandIndex2
    {45, {2.5f, 0.0f, 0.0f}},  // LeftHandIndex3
    {39, {1.5f, 0.0f, 0.7f}},  // LeftInHandMiddle
    {47, {7.5f, 0.0f, 0.0f}},  // LeftHandMiddle1
    {48, {4.5f, 0.0f, 0.0f}},  // LeftHandMiddle2
    {49, {2.8f, 0.0f, 0.0f}},  // LeftHandMiddle3
    {39, {1.5f, 0.0f, -0.7f}},  // LeftInHandRing
    {51, {7.0f, 0.0f, -0.3f}},  // LeftHandRing1
    {52, {4.2f, 0.0f, 0.0f}},  // LeftHandRing2
    {53, {2.6f, 0.0f, 0.0f}},  // LeftHandRing3
    {39, {1.5f, 0.0f, -2.0f}},  // LeftInHandPinky
    {55, {6.5f, 0.0f, -0.5f}},  // LeftHandPinky1
    {56, {3.2f, 0.0f, 0.0f}},  // LeftHandPinky2
    {57, {2.0f, 0.0f, 0.0f}},  // LeftHandPinky3
};

// The hips' height above the floor in the rest pose, centimetres.
constexpr float kHipsHeightCm = 96.0f;

std::array<float, 4> sdkRotation(const glm::quat& q) { return {q.x, q.y, q.z, q.w}; }
std::array<float, 3> sdkPosition(const glm::vec3& p) { return {p.x, p.y, p.z}; }

} // namespace

std::vector<FakeJoint> fakeAvatarPose(FakeAvatarPose pose) {
    std::vector<glm::quat> localRotations(59, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    if (pose == FakeAvatarPose::LeftArmRaised) {
        // The left arm points along +X at rest; a quarter turn about +Z lifts it straight up.
        localRotations[37] = glm::angleAxis(static_cast<float>(M_PI / 2.0), glm::vec3(0.0f, 0.0f, 1.0f));
    }
    std::vector<FakeJoint> joints(59);
    std::vector<glm::quat> globalRotations(59);
    std::vector<glm::vec3> globalPositionsCm(59);
    for (int index = 0; index < 59; ++index) {
        const RestBone& bone = kRestSkeleton[index];
        const glm::vec3 localPositionCm = bone.parent < 0 ? glm::vec3(0.0f, kHipsHeightCm, 0.0f) : bone.offsetCm;
        if (bone.parent < 0) {
            globalRotations[index] = localRotations[index];
            globalPositionsCm[index] = localPositionCm;
        } else {
            globalRotations[index] = globalRotations[bone.parent] * localRotations[index];
            globalPositionsCm[index] = globalPositionsCm[bone.parent] + globalRotations[bone.parent] * localPositionCm;
        }
        FakeJoint& joint = joints[index];
        joint.tag = static_cast<uint32_t>(index);
        joint.localRotation = sdkRotation(localRotations[index]);
        joint.localPositionCm = sdkPosition(localPositionCm);
        joint.globalRotation = sdkRotation(globalRotations[index]);
        joint.globalPositionCm = sdkPosition(globalPositionsCm[index]);
    }
    return joints;
}

} // namespace oru::test
