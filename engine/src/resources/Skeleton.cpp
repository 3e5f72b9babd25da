/*
 * Turns a flat bone list into a Skeleton. It checks each parent index, builds the nested
 * raw-skeleton tree rooted at bone 0, and validates it. It then records a name-to-index map and
 * one inverse bind matrix per bone. Any failure logs and returns null, leaving no partial
 * Skeleton.
 */
#include "engine/src/resources/Skeleton.h"

#include "engine/src/core/Log.h"
#include "engine/src/resources/PoseJobs.h"

namespace ilx {
namespace {

// Recursively copies the bone's local transform; children follow in ascending bone index, as
// collected by build.
RawJoint makeJoint(const std::vector<BoneEntry>& bones, const std::vector<std::vector<int>>& children, int index) {
    const BoneEntry& bone = bones[static_cast<std::size_t>(index)];
    RawJoint joint{bone.name, bone.localTranslation, bone.localRotation, bone.localScale, {}};
    joint.children.reserve(children[static_cast<std::size_t>(index)].size());
    for (int child : children[static_cast<std::size_t>(index)]) joint.children.push_back(makeJoint(bones, children, child));
    return joint;
}

} // namespace

std::shared_ptr<Skeleton> Skeleton::build(std::vector<BoneEntry> bones) {
    // An empty list returns null without logging.
    if (bones.empty()) return nullptr;
    if (bones.size() > static_cast<std::size_t>(kMaxSkeletonJoints)) {
        ILX_ERROR("raw_skeleton is not validate");
        return nullptr;
    }
    // Parents come before their children, so the depth-first order of the raw skeleton is
    // the bone-list order.
    std::vector<std::vector<int>> children(bones.size());
    for (std::size_t i = 1; i < bones.size(); ++i) {
        const int parent = bones[i].parentIndex;
        // Requiring an earlier parent rules out self-parents and cycles. Bone 0's own parentIndex
        // is never read, so it is the single root.
        if (parent < 0 || static_cast<std::size_t>(parent) >= i) {
            ILX_ERROR("Bone has no parent {}", bones[i].name);
            return nullptr;
        }
        children[static_cast<std::size_t>(parent)].push_back(static_cast<int>(i));
    }
    auto raw = std::make_shared<RawSkeleton>();
    raw->roots.push_back(makeJoint(bones, children, 0));
    if (!raw->validate()) {
        ILX_ERROR("raw_skeleton is not validate");
        return nullptr;
    }
    auto skeleton = std::shared_ptr<Skeleton>(new Skeleton());
    skeleton->rawSkeleton_ = std::move(raw);
    skeleton->inverseBindMatrices_.reserve(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const BoneEntry& bone = bones[i];
        // emplace keeps the first bone when names repeat, so boneIndex finds the lowest index.
        skeleton->boneIndices_.emplace(bone.name, static_cast<int>(i));
        // The inverse bind matrix comes from the bone's translation, rotation and scale fields,
        // not its local ones.
        skeleton->inverseBindMatrices_.push_back(jointMatrix({bone.translation, bone.rotation, bone.scale}));
    }
    skeleton->bones_ = std::move(bones);
    return skeleton;
}

std::optional<int> Skeleton::boneIndex(const std::string& name) const {
    const auto it = boneIndices_.find(name);
    if (it == boneIndices_.end()) return std::nullopt;
    return it->second;
}

} // namespace ilx
