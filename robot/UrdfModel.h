#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oru {

enum class UrdfJointType { Revolute, Continuous, Prismatic, Fixed, Floating, Planar };

// The URDF spelling ("revolute", "continuous", ...).
std::string_view urdfJointTypeName(UrdfJointType type);

// A joint that copies another: position = leader × multiplier + offset.
struct UrdfMimic {
    std::string leader;      // joint name
    double multiplier = 1.0;
    double offset = 0.0;     // radians or metres, as the joint
};

// The joint that attaches a body to its parent body.
struct UrdfJoint {
    std::string name;
    UrdfJointType type = UrdfJointType::Fixed;
    glm::dvec3 axis{1.0, 0.0, 0.0}; // in the body frame, unit length; (0, 0, 0) when the file
                                    // gives a zero axis (warned, the joint stays still)
    // Radians (metres for a prismatic joint). (0, 0) for a continuous, fixed, floating or
    // planar joint and for one without a usable limit.
    double lower = 0.0;
    double upper = 0.0;
    bool limited = false;           // the file's limit has lower < upper
    std::optional<UrdfMimic> mimic;

    // A fixed joint does not move: its body counts as having no joint.
    bool moves() const { return type != UrdfJointType::Fixed; }
};

// Geometry type codes of the model interface the loader stands in for.
enum class UrdfGeomType : int { Sphere = 2, Cylinder = 5, Box = 6, Mesh = 7 };

struct UrdfGeom {
    std::string name;                // the visual or collision element's "name", may be empty
    UrdfGeomType type = UrdfGeomType::Box;
    glm::dvec3 position{0.0};        // metres, in the body frame
    glm::dquat orientation{1.0, 0.0, 0.0, 0.0}; // (w, x, y, z) constructor order
    // Box: half extents; cylinder: radius, half length, 0; sphere: radius, 0, 0; mesh: 0.
    glm::dvec3 size{0.0};
    std::string meshName;            // mesh file stem ("foot" for ".../foot.STL")
    std::string meshUri;             // the "filename" attribute as written
    glm::dvec3 meshScale{1.0};       // becomes the geometry entity's local scale
    std::optional<glm::dvec4> color; // RGBA of the element's material, when it gives one
};

// One link of the robot, placed by its parent joint.
struct UrdfBody {
    std::string name;
    int parent = -1;                 // index into UrdfModel::bodies; -1 for the world body
    std::vector<int> children;       // in document order of their joints
    glm::dvec3 position{0.0};        // metres, joint origin in the parent body frame
    glm::dquat orientation{1.0, 0.0, 0.0, 0.0}; // joint origin rotation, rpy as Rz·Ry·Rx
    std::optional<UrdfJoint> parentJoint;       // none only for the world body and the root link
    std::vector<UrdfGeom> geoms;     // visual elements, or collision ones when no visual one

    // The body's first joint: its parent joint unless that one is fixed (or absent).
    const UrdfJoint* firstJoint() const { return parentJoint && parentJoint->moves() ? &*parentJoint : nullptr; }
};

// One joint element as the limits pass sees it, in document order.
struct UrdfJointLimit {
    std::string name;
    UrdfJointType type = UrdfJointType::Fixed;
    bool hasLimit = false;           // a <limit> child with lower and upper read (default 0)
    double lower = 0.0;
    double upper = 0.0;
};

struct UrdfModel {
    std::string robotName;
    // bodies[0] is the world body "world"; every other body comes after its parent.
    std::vector<UrdfBody> bodies;
    std::vector<UrdfJointLimit> joints;
    std::vector<std::string> warnings; // "file:line: text"; the reader logs nothing, callers do

    int findBody(std::string_view name) const;
};

} // namespace oru
