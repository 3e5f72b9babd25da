/*
 * Flattens a raw skeleton into the runtime skeleton's parallel arrays in pre-order, so a joint's
 * index is its slot in all three arrays and a parent's index is lower than its children's.
 */
#include "engine/src/resources/RuntimeSkeleton.h"

namespace ilx {
namespace {

void addJoints(RuntimeSkeleton& skeleton, const std::vector<RawJoint>& joints, std::int16_t parent) {
    for (const RawJoint& joint : joints) {
        // Taken before the push, so this is the new joint's own slot, which its children then
        // receive as their parent.
        const auto index = static_cast<std::int16_t>(skeleton.jointNames.size());
        skeleton.jointNames.push_back(joint.name);
        skeleton.jointParents.push_back(parent);
        skeleton.restPose.push_back({joint.translation, joint.rotation, joint.scale});
        addJoints(skeleton, joint.children, index);
    }
}

} // namespace

std::optional<RuntimeSkeleton> RuntimeSkeleton::build(const RawSkeleton& raw) {
    if (!raw.validate()) return std::nullopt;
    RuntimeSkeleton skeleton;
    addJoints(skeleton, raw.roots, -1);
    return skeleton;
}

} // namespace ilx
