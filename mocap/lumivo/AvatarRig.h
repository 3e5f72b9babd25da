#pragma once

#include "mocap/lumivo/AvatarFrame.h"
#include "mocap/lumivo/BvhSkeleton.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <array>
#include <span>
#include <vector>

namespace lumivo {

// Maps a BVH skeleton onto the 59-joint avatar and poses it from frame values by forward
// kinematics, in double precision:
//  - a BVH joint named like a table joint (BoneNames.h) gives that tag; the first of several
//    joints with the same tag wins;
//  - a BVH joint without a tag is folded into its tagged descendants, whose local transform is
//    relative to their nearest tagged BVH ancestor (or the world);
//  - a tag the skeleton lacks follows its nearest present ancestor in the table's hierarchy
//    rigidly (identity local transform, the ancestor's global transform), or sits at the origin.
class AvatarRig {
public:
    explicit AvatarRig(BvhSkeleton skeleton);

    const BvhSkeleton& skeleton() const { return skeleton_; }
    // The BVH joint that gives a tag, or -1 when the skeleton lacks it.
    int sourceJoint(int tag) const { return sourceJoint_[static_cast<std::size_t>(tag)]; }

    // Poses all 59 joints from one frame (skeleton().valueCount values, degrees and cm).
    void solve(std::span<const double> values, AvatarFrame& frame);

private:
    BvhSkeleton skeleton_;
    std::vector<int> jointTag_;                            // per BVH joint: tag or -1
    std::array<int, oru::kAvatarBoneCount> sourceJoint_{}; // per tag: BVH joint or -1
    std::array<int, oru::kAvatarBoneCount> standIn_{};     // per missing tag: present ancestor tag or -1

    // Per BVH joint, reused between frames.
    std::vector<glm::dquat> worldRotation_;
    std::vector<glm::dvec3> worldPositionCm_;
    std::vector<glm::dquat> rotationToTaggedAncestor_;
    std::vector<glm::dvec3> positionInTaggedAncestorCm_;
};

} // namespace lumivo
