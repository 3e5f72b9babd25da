/*
 * Computes every body's frame in the world body's frame from a UrdfModel and an optional callback
 * that gives joint positions by name. urdfBodyPoses makes one pass over the bodies in index order:
 * each body starts from its parent's finished pose, applies its joint origin, then applies its
 * joint's motion. A mimic joint's value comes from jointPosition, which finds the leader by name
 * through urdfBodyOfJoint and follows further mimics recursively. urdfBodyOfJoint and
 * urdfBodyDepth are linear searches and walks over the same body list.
 */
#include "robot/UrdfForwardKinematics.h"

namespace oru {
namespace {

// urdfBodyOfJoint only returns the index of a body whose parentJoint is set, so a non-negative
// index can be dereferenced here.
const UrdfJoint* jointNamed(const UrdfModel& model, std::string_view name) {
    const int body = urdfBodyOfJoint(model, name);
    return body < 0 ? nullptr : &*model.bodies[std::size_t(body)].parentJoint;
}

// The position of a moving joint: its own, or its leader's through the mimic rule, along a
// chain of mimics (the reader refuses mimic cycles).
double jointPosition(const UrdfModel& model, const UrdfJoint& joint, const UrdfJointPositions& positions) {
    if (!joint.mimic)
        return positions ? positions(joint.name) : 0.0;
    // When no body carries a joint of the leader's name, the callback is asked for that name
    // directly (0 without a callback). Example: leader at 0.5, multiplier 2, offset 0.1 gives 0.5
    // × 2 + 0.1 = 1.1.
    const UrdfJoint* leader = jointNamed(model, joint.mimic->leader);
    const double leaderPosition =
        leader ? jointPosition(model, *leader, positions) : (positions ? positions(joint.mimic->leader) : 0.0);
    return leaderPosition * joint.mimic->multiplier + joint.mimic->offset;
}

} // namespace

std::vector<UrdfBodyPose> urdfBodyPoses(const UrdfModel& model, const UrdfJointPositions& positions) {
    // Default poses are the identity, so the world body (parent < 0) needs no work and keeps that
    // value.
    std::vector<UrdfBodyPose> poses(model.bodies.size());
    // Every body comes after its parent (UrdfModel), so one pass in order suffices.
    for (std::size_t i = 0; i < model.bodies.size(); ++i) {
        const UrdfBody& body = model.bodies[i];
        if (body.parent < 0)
            continue; // the world body: the identity
        const UrdfBodyPose& parent = poses[std::size_t(body.parent)];
        UrdfBodyPose& pose = poses[i];
        pose.positionM = parent.positionM + parent.rotation * body.position;
        pose.rotation = parent.rotation * body.orientation;
        const UrdfJoint* joint = body.parentJoint ? &*body.parentJoint : nullptr;
        // A zero axis skips the motion step entirely, so angleAxis never gets a zero axis and the
        // body stays at its origin.
        if (joint == nullptr || joint->axis == glm::dvec3(0.0))
            continue;
        switch (joint->type) {
        case UrdfJointType::Revolute:
        case UrdfJointType::Continuous:
            // The motion is multiplied on the right, so the axis is read in the body's frame after
            // the origin rotation.
            pose.rotation = pose.rotation * glm::angleAxis(jointPosition(model, *joint, positions), joint->axis);
            break;
        case UrdfJointType::Prismatic:
            // The translation runs along the axis turned by the body's rotation, origin rotation
            // included; the rotation itself is unchanged.
            pose.positionM += pose.rotation * (joint->axis * jointPosition(model, *joint, positions));
            break;
        case UrdfJointType::Fixed:
        case UrdfJointType::Floating:
        case UrdfJointType::Planar:
            break;
        }
    }
    return poses;
}

int urdfBodyOfJoint(const UrdfModel& model, std::string_view jointName) {
    for (std::size_t i = 0; i < model.bodies.size(); ++i)
        if (model.bodies[i].parentJoint && model.bodies[i].parentJoint->name == jointName)
            return int(i);
    return -1;
}

int urdfBodyDepth(const UrdfModel& model, int body) {
    int depth = 0;
    // The walk stops at index 0 (the world body) or at any index outside the list, so the world
    // body is never counted. Example: world 0, root link 1 without a joint, link 2 with a joint
    // under it: depth(2) is 1.
    for (int b = body; b > 0 && b < int(model.bodies.size()); b = model.bodies[std::size_t(b)].parent)
        if (model.bodies[std::size_t(b)].parentJoint)
            ++depth;
    return depth;
}

} // namespace oru
