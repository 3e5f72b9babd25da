#pragma once

#include "engine/src/scene/Component.h"
#include "robot/UrdfModel.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <string>

namespace oru {

// A robot joint of the scene: sits on the joint entity between a link and its parent link.
// Filled when the robot is loaded; posing turns the joint entity about `axis` from its rest
// rotation.
class RobotJoint : public ilx::Component {
public:
    explicit RobotJoint(ilx::Entity owner) : Component(owner) {}

    glm::vec3 axis{1.0f, 0.0f, 0.0f};  // unit, in the joint entity's frame; zero: stays still
    float lower = 0.0f;                // radians (metres for prismatic); 0, 0: no range
    float upper = 0.0f;
    glm::quat restRotation{1.0f, 0.0f, 0.0f, 0.0f}; // local rotation as loaded
    std::string urdfName;              // the description's name (the entity's may differ)
    UrdfJointType type = UrdfJointType::Revolute;
    bool limited = false;              // the description gives lower < upper
    std::optional<UrdfMimic> mimic;    // follows another joint
    float angleRad = 0.0f;             // the solved position last given to it (radians)
    bool highlight = false;            // draw its axis and name whatever the view toggles say
};

} // namespace oru
