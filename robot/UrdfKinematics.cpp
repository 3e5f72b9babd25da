/*
 * Reads a reduced joint list from URDF text (name, parent and child link, origin) and places one
 * joint's frame at the zero pose. readUrdfKinematics uses tinyxml2 and parseTriple to fill
 * UrdfKinematics. jointPositionAtZeroPose walks from the joint up through jointWithChild to the
 * root link, then composes the origins from the root down using rotationOfRpy. Links, axes and
 * joint types are not read, so only the origins matter for the result.
 */
#include "robot/UrdfKinematics.h"

#include <tinyxml2.h>

#include <glm/gtc/quaternion.hpp>

#include <charconv>
#include <cmath>

namespace oru {
namespace {

// Three numbers separated by blanks, read independently of the locale.
bool parseTriple(const char* text, glm::dvec3& out) {
    // Returning true here is what lets a missing xyz or rpy leave the zero default in place.
    if (text == nullptr)
        return true; // an absent attribute keeps its default
    std::string_view rest(text);
    // Each number is preceded by optional blanks. std::from_chars ignores the locale, so "0.5"
    // parses the same everywhere. Example: " 0 0.1 -2" gives (0, 0.1, -2).
    for (int i = 0; i < 3; ++i) {
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == '\n' || rest.front() == '\r'))
            rest.remove_prefix(1);
        double value = 0.0;
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
        // from_chars can produce infinity or NaN from text, so the isfinite test is what refuses
        // those values.
        if (ec != std::errc() || !std::isfinite(value))
            return false;
        out[i] = value;
        rest.remove_prefix(std::size_t(end - rest.data()));
    }
    // Anything but blanks after the third number refuses the triple, so "1 2 3 4" is false.
    for (const char c : rest)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            return false;
    return true;
}

// URDF rpy: R = Rz(yaw) * Ry(pitch) * Rx(roll).
glm::dquat rotationOfRpy(const glm::dvec3& rpy) {
    // The product order applies roll first, about the fixed X axis, then pitch about Y, then yaw
    // about Z.
    return glm::angleAxis(rpy.z, glm::dvec3(0, 0, 1)) * glm::angleAxis(rpy.y, glm::dvec3(0, 1, 0)) *
           glm::angleAxis(rpy.x, glm::dvec3(1, 0, 0));
}

const UrdfJoint* jointWithChild(const UrdfKinematics& kinematics, const std::string& link) {
    // The first joint in file order whose child is this link; nullptr marks the root link.
    for (const UrdfJoint& joint : kinematics.joints)
        if (joint.childLink == link)
            return &joint;
    return nullptr;
}

} // namespace

bool readUrdfKinematics(std::string_view text, UrdfKinematics& out, std::string& error) {
    tinyxml2::XMLDocument document;
    if (document.Parse(text.data(), text.size()) != tinyxml2::XML_SUCCESS) {
        error = std::string("not readable XML: ") + (document.ErrorStr() ? document.ErrorStr() : "");
        return false;
    }
    const tinyxml2::XMLElement* robot = document.FirstChildElement("robot");
    if (robot == nullptr) {
        error = "no <robot> element";
        return false;
    }
    UrdfKinematics kinematics;
    // Only <joint> children of <robot> are read, in file order; <link> elements play no part.
    for (const tinyxml2::XMLElement* element = robot->FirstChildElement("joint"); element != nullptr;
         element = element->NextSiblingElement("joint")) {
        UrdfJoint joint;
        // A joint without a name is kept with an empty name rather than refused.
        joint.name = element->Attribute("name") ? element->Attribute("name") : "";
        const tinyxml2::XMLElement* parent = element->FirstChildElement("parent");
        const tinyxml2::XMLElement* child = element->FirstChildElement("child");
        if (parent == nullptr || child == nullptr || parent->Attribute("link") == nullptr ||
            child->Attribute("link") == nullptr) {
            error = "joint \"" + joint.name + "\" has no parent or child link";
            return false;
        }
        joint.parentLink = parent->Attribute("link");
        joint.childLink = child->Attribute("link");
        if (const tinyxml2::XMLElement* origin = element->FirstChildElement("origin")) {
            if (!parseTriple(origin->Attribute("xyz"), joint.originXyzM) ||
                !parseTriple(origin->Attribute("rpy"), joint.originRpyRad)) {
                error = "joint \"" + joint.name + "\" has an unreadable origin";
                return false;
            }
        }
        kinematics.joints.push_back(std::move(joint));
    }
    // out is replaced only here, so a failed read leaves the caller's previous value unchanged.
    out = std::move(kinematics);
    return true;
}

bool jointPositionAtZeroPose(const UrdfKinematics& kinematics, std::string_view name,
                             glm::dvec3& positionM, int& depth) {
    const UrdfJoint* joint = nullptr;
    // The loop does not stop at the first match, so with duplicate names the last joint in file
    // order is used.
    for (const UrdfJoint& candidate : kinematics.joints)
        if (candidate.name == name)
            joint = &candidate;
    if (joint == nullptr)
        return false;
    // Walk to the root, then compose from the root down: at the zero pose a joint's frame is
    // its parent's frame moved by its origin.
    std::vector<const UrdfJoint*> chain;
    for (const UrdfJoint* j = joint; j != nullptr; j = jointWithChild(kinematics, j->parentLink)) {
        // A chain that loops keeps finding joints forever; more entries than there are joints
        // proves that a link repeated.
        if (chain.size() > kinematics.joints.size())
            return false; // a loop
        chain.push_back(j);
    }
    glm::dvec3 position(0.0);
    glm::dquat rotation(1.0, 0.0, 0.0, 0.0);
    // The composition starts from the root-most joint. Example: root joint xyz (1, 0, 0) with yaw
    // π/2, then a child joint with xyz (1, 0, 0): the position becomes (1, 0, 0) + Rz(π/2)(1, 0,
    // 0) = (1, 1, 0).
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        position += rotation * (*it)->originXyzM;
        rotation = rotation * rotationOfRpy((*it)->originRpyRad);
    }
    positionM = position;
    // The count includes the joint itself, so a joint attached directly to the root link has depth
    // 1.
    depth = int(chain.size());
    return true;
}

} // namespace oru
