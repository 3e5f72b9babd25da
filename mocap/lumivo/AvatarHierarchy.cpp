/*
 * Computes, once per process, the parent tag of every avatar bone table joint and answers lookups
 * from that table. The table starts all -1, takes the body chains from a fixed child-to-parent
 * list, then fills both hands from their layout. The static_assert fails the build if that layout
 * moves. The function-local static is built on first use, and C++ runs that initialisation once
 * even with concurrent callers.
 */
#include "mocap/lumivo/AvatarHierarchy.h"

#include "retarget/SkeletonTables.h"

#include <array>

namespace lumivo {
namespace {

using namespace oru::bone;

// Thumb and the four fingers of one hand, in table order: xHandThumb1..3, then for each finger
// xInHand<Finger>, xHand<Finger>1..3.
void addHand(std::array<int, oru::kAvatarBoneCount>& parents, int hand, int thumb1) {
    // With the thumb at T: T hangs off the hand, T+1 off T and T+2 off T+1. The index finger's
    // in-hand bone is T+3 under the hand, with T+4 to T+6 chained below it. The pinky's in-hand
    // bone is T+15 and its last bone T+18.
    parents[static_cast<std::size_t>(thumb1)] = hand;
    parents[static_cast<std::size_t>(thumb1 + 1)] = thumb1;
    parents[static_cast<std::size_t>(thumb1 + 2)] = thumb1 + 1;
    for (int finger = 0; finger < 4; ++finger) {
        const int inHand = thumb1 + 3 + finger * 4;
        parents[static_cast<std::size_t>(inHand)] = hand;
        for (int segment = 1; segment <= 3; ++segment)
            parents[static_cast<std::size_t>(inHand + segment)] = inHand + segment - 1;
    }
}

const std::array<int, oru::kAvatarBoneCount>& parentTable() {
    static const std::array<int, oru::kAvatarBoneCount> parents = [] {
        std::array<int, oru::kAvatarBoneCount> p{};
        // Tags the lists below never name keep -1, which makes them roots; Hips is one of them.
        p.fill(-1);
        const std::pair<int, int> chains[] = {
            {RightUpLeg, Hips},          {RightLeg, RightUpLeg},      {RightFoot, RightLeg},
            {LeftUpLeg, Hips},           {LeftLeg, LeftUpLeg},        {LeftFoot, LeftLeg},
            {Spine, Hips},               {Spine1, Spine},             {Spine2, Spine1},
            {Neck, Spine2},              {Neck1, Neck},               {Head, Neck1},
            {RightShoulder, Spine2},     {RightArm, RightShoulder},   {RightForeArm, RightArm},
            {RightHand, RightForeArm},   {LeftShoulder, Spine2},      {LeftArm, LeftShoulder},
            {LeftForeArm, LeftArm},      {LeftHand, LeftForeArm},
        };
        for (const auto& [child, parent] : chains)
            p[static_cast<std::size_t>(child)] = parent;
        addHand(p, RightHand, RightHandThumb1);
        addHand(p, LeftHand, LeftHandThumb1);
        return p;
    }();
    return parents;
}

static_assert(RightInHandIndex == RightHandThumb1 + 3 && RightHandPinky3 == RightHandThumb1 + 18 &&
                  LeftInHandIndex == LeftHandThumb1 + 3 && LeftHandPinky3 == LeftHandThumb1 + 18,
              "addHand() relies on the table's hand layout");

} // namespace

int avatarParentTag(int tag) {
    // Out-of-range tags, negative ones included, answer -1 without reading the table.
    if (tag < 0 || tag >= oru::kAvatarBoneCount)
        return -1;
    return parentTable()[static_cast<std::size_t>(tag)];
}

} // namespace lumivo
