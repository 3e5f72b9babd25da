// The joint mapping edits of the mapping dialog: the robot joint resolved in the scene, the
// change made by the headless edits (app/MappingEdits.h), the file written by
// saveRetargetConfig().

#include "editor/RobotEditor.h"

#include "app/MappingEdits.h"
#include "editor/RobotJoint.h"
#include "engine/src/core/Log.h"
#include "retarget/SkeletonTables.h"

#include <cmath>

namespace oru {

// Resolves a description joint name through jointByUrdfName rather than the entity name, which the
// scene may have changed. It returns an empty entity when the name is unknown, the entity is
// invalid, the entity is marked for destruction, or the entity has no RobotJoint component.
ilx::Entity RobotEditor::robotJointEntity(const std::string& robotJointName) const {
    const auto found = robotScene_.jointByUrdfName.find(robotJointName);
    if (found == robotScene_.jointByUrdfName.end()) return {};
    const ilx::Entity entity = found->second;
    if (!entity.isValid() || entity.hasComponent<ilx::Entity::DestroyFlag>() || !entity.hasComponent<RobotJoint>())
        return {};
    return entity;
}

// The index may be kNoRawJoint itself, since the upper bound is inclusive. In the log, any index
// from kRawJointCount upward is written as "None" instead of a raw joint name.
bool RobotEditor::mapRobotJoint(const std::string& robotJointName, int rawJointIndex) {
    if (rawJointIndex < 0 || rawJointIndex > kNoRawJoint) {
        ILX_ERROR("mapRobotJoint(): raw joint {} is outside 0..{}", rawJointIndex, kNoRawJoint);
        return false;
    }
    const ilx::Entity entity = robotJointEntity(robotJointName);
    const RobotJoint* joint = entity.getComponent<RobotJoint>();
    if (joint == nullptr) {
        ILX_ERROR("mapRobotJoint(): the robot has no joint \"{}\"", robotJointName);
        return false;
    }
    // The joint component's lower and upper values are handed to mapJoint, and the min and max
    // logged come from the mapping it returns.
    const JointMapping& mapping = mapJoint(robot_.config(), robotJointName, rawJointIndex, joint->lower, joint->upper);
    ILX_INFO("Robot joint {} driven by {} (limits {} to {} rad)", robotJointName,
             rawJointIndex < kRawJointCount ? std::string(kRawJointNames[static_cast<std::size_t>(rawJointIndex)]) : "None",
             mapping.min, mapping.max);
    return true;
}

// Returns true only when the stored sign really changed. A sign other than 1 or -1, a joint
// without a mapping, or the same sign again all return false and change nothing.
bool RobotEditor::setMappingSign(const std::string& robotJointName, int sign) {
    if (sign != 1 && sign != -1) return false;
    JointMapping* mapping = firstMapping(robot_.config(), robotJointName);
    if (mapping == nullptr || mapping->sign == sign) return false;
    mapping->sign = sign;
    return true;
}

bool RobotEditor::setMappingOffset(const std::string& robotJointName, float offsetDeg) {
    // std::isfinite is checked first, so NaN and infinities are refused before the magnitude test
    // against kMaxOffsetDeg.
    if (!std::isfinite(offsetDeg) || std::fabs(offsetDeg) > kMaxOffsetDeg) return false;
    JointMapping* mapping = firstMapping(robot_.config(), robotJointName);
    // An offset equal to the stored one returns false, so true always means the config was edited.
    if (mapping == nullptr || mapping->offset == offsetDeg) return false;
    mapping->offset = offsetDeg;
    return true;
}

// On success `error` is left untouched. On failure it receives the project's last error text.
bool RobotEditor::saveMappingChange(std::string& error) {
    if (saveRetargetConfig()) return true;
    error = project_.lastError();
    return false;
}

} // namespace oru
