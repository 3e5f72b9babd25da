#pragma once

#include <array>
#include <string_view>

namespace oru {

// The captured avatar's bones. A bone's index is the joint tag the mocap link reports for it,
// and the order of the solver's intake queues and pose arrays, the avatar entities and the
// output record's "link_poses".
inline constexpr int kAvatarBoneCount = 59;
// The solver's intake queues and pose arrays have one spare slot (index 59) that stays empty.
inline constexpr int kAvatarSlotCount = 60;
extern const std::array<std::string_view, kAvatarBoneCount> kAvatarBoneNames;

// Index of a bone name in the avatar bone table, or -1.
int avatarBoneIndex(std::string_view name);

// Bone indices by name: bone::LeftForeArm.
namespace bone {
enum : int {
    Hips = 0,
    RightUpLeg = 1,
    RightLeg = 2,
    RightFoot = 3,
    LeftUpLeg = 4,
    LeftLeg = 5,
    LeftFoot = 6,
    Spine = 7,
    Spine1 = 8,
    Spine2 = 9,
    Neck = 10,
    Neck1 = 11,
    Head = 12,
    RightShoulder = 13,
    RightArm = 14,
    RightForeArm = 15,
    RightHand = 16,
    RightHandThumb1 = 17,
    RightHandThumb2 = 18,
    RightHandThumb3 = 19,
    RightInHandIndex = 20,
    RightHandIndex1 = 21,
    RightHandIndex2 = 22,
    RightHandIndex3 = 23,
    RightInHandMiddle = 24,
    RightHandMiddle1 = 25,
    RightHandMiddle2 = 26,
    RightHandMiddle3 = 27,
    RightInHandRing = 28,
    RightHandRing1 = 29,
    RightHandRing2 = 30,
    RightHandRing3 = 31,
    RightInHandPinky = 32,
    RightHandPinky1 = 33,
    RightHandPinky2 = 34,
    RightHandPinky3 = 35,
    LeftShoulder = 36,
    LeftArm = 37,
    LeftForeArm = 38,
    LeftHand = 39,
    LeftHandThumb1 = 40,
    LeftHandThumb2 = 41,
    LeftHandThumb3 = 42,
    LeftInHandIndex = 43,
    LeftHandIndex1 = 44,
    LeftHandIndex2 = 45,
    LeftHandIndex3 = 46,
    LeftInHandMiddle = 47,
    LeftHandMiddle1 = 48,
    LeftHandMiddle2 = 49,
    LeftHandMiddle3 = 50,
    LeftInHandRing = 51,
    LeftHandRing1 = 52,
    LeftHandRing2 = 53,
    LeftHandRing3 = 54,
    LeftInHandPinky = 55,
    LeftHandPinky1 = 56,
    LeftHandPinky2 = 57,
    LeftHandPinky3 = 58,
};
} // namespace bone

// The solver's raw joints (angles in radians). A mapping's rawJoint of kNoRawJoint marks a
// robot joint without a source, whose raw value reads as 0.
inline constexpr int kRawJointCount = 64;
inline constexpr int kNoRawJoint = 64;
extern const std::array<std::string_view, kRawJointCount> kRawJointNames;

// Index of a raw joint name in the raw joint table, or -1.
int rawJointIndex(std::string_view name);

// Raw joint indices by name: raw::JointLeftElbow.
namespace raw {
enum : int {
    JointLeftShoulder_Pitch = 0,
    JointLeftShoulder_Roll = 1,
    JointLeftShoulder_Yaw = 2,
    JointLeftElbow = 3,
    JointLeftWrist_Yaw = 4,
    JointLeftWrist_Roll = 5,
    JointLeftWrist_Pitch = 6,
    JointRightShoulder_Pitch = 7,
    JointRightShoulder_Roll = 8,
    JointRightShoulder_Yaw = 9,
    JointRightElbow = 10,
    JointRightWrist_Yaw = 11,
    JointRightWrist_Roll = 12,
    JointRightWrist_Pitch = 13,
    JointLeftHip_Yaw = 14,
    JointLeftHip_Pitch = 15,
    JointLeftHip_Roll = 16,
    JointLeftKnee = 17,
    JointLeftAnkle_Pitch = 18,
    JointLeftAnkle_Roll = 19,
    JointRightHip_Yaw = 20,
    JointRightHip_Pitch = 21,
    JointRightHip_Roll = 22,
    JointRightKnee = 23,
    JointRightAnkle_Pitch = 24,
    JointRightAnkle_Roll = 25,
    JointSpine_Yaw = 26,
    JointSpine_Roll = 27,
    JointSpine_Pitch = 28,
    JointHead_Yaw = 29,
    JointHead_Roll = 30,
    JointHead_Pitch = 31,
    JointLeftThumb1_1 = 32,
    JointLeftThumb1_2 = 33,
    JointLeftThumb2 = 34,
    JointLeftThumb3 = 35,
    JointLeftIndex1 = 36,
    JointLeftIndex2 = 37,
    JointLeftIndex3 = 38,
    JointLeftMiddle1 = 39,
    JointLeftMiddle2 = 40,
    JointLeftMiddle3 = 41,
    JointLeftRing1 = 42,
    JointLeftRing2 = 43,
    JointLeftRing3 = 44,
    JointLeftPinky1 = 45,
    JointLeftPinky2 = 46,
    JointLeftPinky3 = 47,
    JointRightThumb1_1 = 48,
    JointRightThumb1_2 = 49,
    JointRightThumb2 = 50,
    JointRightThumb3 = 51,
    JointRightIndex1 = 52,
    JointRightIndex2 = 53,
    JointRightIndex3 = 54,
    JointRightMiddle1 = 55,
    JointRightMiddle2 = 56,
    JointRightMiddle3 = 57,
    JointRightRing1 = 58,
    JointRightRing2 = 59,
    JointRightRing3 = 60,
    JointRightPinky1 = 61,
    JointRightPinky2 = 62,
    JointRightPinky3 = 63,
};
} // namespace raw

} // namespace oru
