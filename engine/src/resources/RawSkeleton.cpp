/*
 * Checks an offline joint tree recursively before it becomes a runtime skeleton. jointCount counts
 * every joint at every depth. validate combines that count's limit with a check that every rest
 * translation, scale and rotation is finite and that each rotation has a non-zero length.
 */
#include "engine/src/resources/RawSkeleton.h"

#include <cmath>

namespace ilx {
namespace {

int countJoints(const std::vector<RawJoint>& joints) {
    int count = 0;
    // Each joint counts itself plus its subtree: a root with two children, one of which has a
    // child, gives 4.
    for (const RawJoint& joint : joints) count += 1 + countJoints(joint.children);
    return count;
}

bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

bool transformsValid(const std::vector<RawJoint>& joints) {
    for (const RawJoint& joint : joints) {
        const glm::quat& q = joint.rotation;
        // A zero-length quaternion is refused because it cannot be normalised into a rotation.
        const bool rotationValid = std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w) &&
                                   (q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w) > 0.0f;
        if (!finite(joint.translation) || !finite(joint.scale) || !rotationValid) return false;
        if (!transformsValid(joint.children)) return false;
    }
    return true;
}

} // namespace

int RawSkeleton::jointCount() const { return countJoints(roots); }

// The count is checked first; `&&` then skips the transform walk for a skeleton that is already
// too large.
bool RawSkeleton::validate() const { return jointCount() <= kMaxSkeletonJoints && transformsValid(roots); }

} // namespace ilx
