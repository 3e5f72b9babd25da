/*
 * Checks that the avatar bone and raw joint name tables hold no duplicate names, and that each
 * lookup maps every name back to its own position. Lookups return -1 for names the tables do not
 * hold, and they are case-sensitive, as the lowercase "hips" probe shows.
 */
#include "retarget/SkeletonTables.h"

#include <gtest/gtest.h>

#include <set>

namespace oru {

TEST(SkeletonTables, BoneNamesAreUniqueAndLookUpToTheirIndex) {
    // Building a set drops any duplicates, so equal sizes prove that every name in the table is
    // distinct.
    std::set<std::string_view> seen(kAvatarBoneNames.begin(), kAvatarBoneNames.end());
    EXPECT_EQ(seen.size(), size_t(kAvatarBoneCount));
    for (int i = 0; i < kAvatarBoneCount; ++i)
        EXPECT_EQ(avatarBoneIndex(kAvatarBoneNames[i]), i);
    EXPECT_EQ(avatarBoneIndex("Hips"), bone::Hips);
    EXPECT_EQ(avatarBoneIndex("LeftHandPinky3"), 58);
    EXPECT_EQ(avatarBoneIndex("hips"), -1);
    EXPECT_EQ(avatarBoneIndex(""), -1);
}

TEST(SkeletonTables, RawJointNamesAreUniqueAndLookUpToTheirIndex) {
    std::set<std::string_view> seen(kRawJointNames.begin(), kRawJointNames.end());
    EXPECT_EQ(seen.size(), size_t(kRawJointCount));
    for (int i = 0; i < kRawJointCount; ++i)
        EXPECT_EQ(rawJointIndex(kRawJointNames[i]), i);
    EXPECT_EQ(raw::JointRightPinky3, 63);
    EXPECT_EQ(rawJointIndex("JointSpine_Yaw"), raw::JointSpine_Yaw);
    EXPECT_EQ(rawJointIndex("JointNothing"), -1);
}

} // namespace oru
