/*
 * Rebuilds the joint name list from the model and copies each joint's usable limit onto every
 * mapping that names that joint.
 */
#include "app/UrdfJointConfig.h"

namespace oru {

void applyUrdfJoints(const UrdfModel& model, RetargetConfig& config) {
    // Cleared first, so a second call does not append duplicate names.
    config.urdfJointNames.clear();
    for (const UrdfJointLimit& joint : model.joints) {
        if (joint.type == UrdfJointType::Revolute || joint.type == UrdfJointType::Continuous)
            config.urdfJointNames.push_back(joint.name);
        // Example: lower 0 and upper 2.6 set min 0 and max 2.6; a limit of 0 and 0 is skipped.
        if (!joint.hasLimit || !(joint.lower < joint.upper))
            continue;
        for (JointMapping& mapping : config.retargetJoints) {
            if (mapping.retargetJoint == joint.name) {
                mapping.min = static_cast<float>(joint.lower);
                mapping.max = static_cast<float>(joint.upper);
            }
        }
    }
}

} // namespace oru
