/*
 * Holds the name tables for avatar bones and raw joints, and the two lookups from name to index. A
 * name's position in its table is its index, and it must agree with the bone:: or raw:: enum entry
 * by entry, because nothing else ties a name to its index. Bone names are looked up in a hash map
 * built on first use; raw joint names are found by scanning the table.
 */
#include "retarget/SkeletonTables.h"

#include <unordered_map>

namespace oru {

// One name per joint tag, from Hips at 0 to LeftHandPinky3 at 58, in bone:: order. The spare slot
// 59 has no name. A new bone needs its name here and its enum entry at the same position.
const std::array<std::string_view, kAvatarBoneCount> kAvatarBoneNames = {
    "Hips", "RightUpLeg", "RightLeg", "RightFoot", "LeftUpLeg", "LeftLeg", "LeftFoot", "Spine",
    "Spine1", "Spine2", "Neck", "Neck1", "Head", "RightShoulder", "RightArm", "RightForeArm",
    "RightHand", "RightHandThumb1", "RightHandThumb2", "RightHandThumb3", "RightInHandIndex",
    "RightHandIndex1", "RightHandIndex2", "RightHandIndex3", "RightInHandMiddle",
    "RightHandMiddle1", "RightHandMiddle2", "RightHandMiddle3", "RightInHandRing",
    "RightHandRing1", "RightHandRing2", "RightHandRing3", "RightInHandPinky", "RightHandPinky1",
    "RightHandPinky2", "RightHandPinky3", "LeftShoulder", "LeftArm", "LeftForeArm", "LeftHand",
    "LeftHandThumb1", "LeftHandThumb2", "LeftHandThumb3", "LeftInHandIndex", "LeftHandIndex1",
    "LeftHandIndex2", "LeftHandIndex3", "LeftInHandMiddle", "LeftHandMiddle1", "LeftHandMiddle2",
    "LeftHandMiddle3", "LeftInHandRing", "LeftHandRing1", "LeftHandRing2", "LeftHandRing3",
    "LeftInHandPinky", "LeftHandPinky1", "LeftHandPinky2", "LeftHandPinky3",
};

// One name per raw joint index 0..63, in raw:: order. kNoRawJoint (64) lies past the end and has
// no name, so rawJointIndex never returns it.
const std::array<std::string_view, kRawJointCount> kRawJointNames = {
    "JointLeftShoulder_Pitch", "JointLeftShoulder_Roll", "JointLeftShoulder_Yaw", "JointLeftElbow",
    "JointLeftWrist_Yaw", "JointLeftWrist_Roll", "JointLeftWrist_Pitch",
    "JointRightShoulder_Pitch", "JointRightShoulder_Roll", "JointRightShoulder_Yaw",
    "JointRightElbow", "JointRightWrist_Yaw", "JointRightWrist_Roll", "JointRightWrist_Pitch",
    "JointLeftHip_Yaw", "JointLeftHip_Pitch", "JointLeftHip_Roll", "JointLeftKnee",
    "JointLeftAnkle_Pitch", "JointLeftAnkle_Roll", "JointRightHip_Yaw", "JointRightHip_Pitch",
    "JointRightHip_Roll", "JointRightKnee", "JointRightAnkle_Pitch", "JointRightAnkle_Roll",
    "JointSpine_Yaw", "JointSpine_Roll", "JointSpine_Pitch", "JointHead_Yaw", "JointHead_Roll",
    "JointHead_Pitch", "JointLeftThumb1_1", "JointLeftThumb1_2", "JointLeftThumb2",
    "JointLeftThumb3", "JointLeftIndex1", "JointLeftIndex2", "JointLeftIndex3", "JointLeftMiddle1",
    "JointLeftMiddle2", "JointLeftMiddle3", "JointLeftRing1", "JointLeftRing2", "JointLeftRing3",
    "JointLeftPinky1", "JointLeftPinky2", "JointLeftPinky3", "JointRightThumb1_1",
    "JointRightThumb1_2", "JointRightThumb2", "JointRightThumb3", "JointRightIndex1",
    "JointRightIndex2", "JointRightIndex3", "JointRightMiddle1", "JointRightMiddle2",
    "JointRightMiddle3", "JointRightRing1", "JointRightRing2", "JointRightRing3",
    "JointRightPinky1", "JointRightPinky2", "JointRightPinky3",
};

int avatarBoneIndex(std::string_view name) {
    // Built once, on first use, from the table itself.
    static const std::unordered_map<std::string_view, int> lookup = [] {
        std::unordered_map<std::string_view, int> map;
        for (int i = 0; i < kAvatarBoneCount; ++i)
            map.emplace(kAvatarBoneNames[i], i);
        return map;
    }();
    // The match is exact and case sensitive: "hips" gives -1.
    const auto found = lookup.find(name);
    return found == lookup.end() ? -1 : found->second;
}

// A linear scan of 64 names that returns the first match. Any name not in the table gives -1.
int rawJointIndex(std::string_view name) {
    for (int i = 0; i < kRawJointCount; ++i)
        if (kRawJointNames[i] == name)
            return i;
    return -1;
}

} // namespace oru
