#pragma once

#include <glm/vec3.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace oru {

// The kinematic tree of a URDF robot description: joints with their parent and child links,
// origins and axes. Enough to place every joint's frame at the zero pose; meshes, inertias and
// limits are not read.
struct UrdfJoint {
    std::string name;
    std::string parentLink;
    std::string childLink;
    glm::dvec3 originXyzM{0.0};   // in the parent link's frame, metres
    glm::dvec3 originRpyRad{0.0}; // roll, pitch, yaw about the parent's fixed X, Y, Z
};

struct UrdfKinematics {
    std::vector<UrdfJoint> joints; // in file order
};

// Reads the joints of a URDF text. False, with the reason, when the text is not XML, has no
// <robot> element, or a joint lacks its parent or child link or has an unreadable origin.
bool readUrdfKinematics(std::string_view text, UrdfKinematics& out, std::string& error);

// Position of a joint's frame in the frame of the tree's root link at the zero pose (every
// joint at 0), metres, and its depth (joints between it and the root, itself included).
// False when the joint is unknown or its chain to the root loops.
bool jointPositionAtZeroPose(const UrdfKinematics& kinematics, std::string_view joint,
                             glm::dvec3& positionM, int& depth);

} // namespace oru
