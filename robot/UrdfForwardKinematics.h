#pragma once

#include "robot/UrdfModel.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include <functional>
#include <string_view>
#include <vector>

namespace oru {

// A body's frame in the frame of the world body: position (metres) and rotation.
struct UrdfBodyPose {
    glm::dvec3 positionM{0.0};
    glm::dquat rotation{1.0, 0.0, 0.0, 0.0}; // (w, x, y, z) constructor order
};

// A joint's position by name: radians for a revolute or continuous joint, metres for a
// prismatic one. Joints it does not know are at 0.
using UrdfJointPositions = std::function<double(std::string_view jointName)>;

// The forward kinematics of a robot description: every body's frame (UrdfModel::bodies
// order) with the joints at the given positions, or all at 0 (the zero pose) without them.
// A body's frame is its parent's moved by the joint origin, then by the joint's motion about
// (or along) its axis. A mimic joint follows its leader (leader x multiplier + offset), fixed,
// floating and planar joints stay at their origin.
std::vector<UrdfBodyPose> urdfBodyPoses(const UrdfModel& model, const UrdfJointPositions& positions = {});

// The body that a joint of that name moves (its child link), or -1.
int urdfBodyOfJoint(const UrdfModel& model, std::string_view jointName);

// Joints between a body and the world body, its own parent joint included (fixed ones count
// too); 0 for the world body and the root link.
int urdfBodyDepth(const UrdfModel& model, int body);

} // namespace oru
