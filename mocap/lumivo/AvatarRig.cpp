/*
 * Turns BVH frame values into avatar poses. The constructor resolves once which BVH joint gives
 * each tag and which present ancestor each missing tag follows, and it sizes the per-joint
 * buffers. solve then runs forward kinematics over the BVH joints in index order and copies the
 * results into the frame's joint slots as floats. Index order works because the header parser
 * appends each joint after its parent, so a parent's world and accumulated transforms are ready
 * before any child reads them.
 */
#include "mocap/lumivo/AvatarRig.h"

#include "mocap/lumivo/AvatarHierarchy.h"
#include "mocap/lumivo/BoneNames.h"

#include <glm/trigonometric.hpp>

namespace lumivo {
namespace {

std::array<float, 4> toFloatXyzw(const glm::dquat& q) {
    return {static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z), static_cast<float>(q.w)};
}

std::array<float, 3> toFloat(const glm::dvec3& v) {
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

// Builds a unit quaternion for angleDeg about axis 0, 1 or 2: w = cos(half) and that axis's
// component = sin(half). For example, 90 degrees about Y gives w ≈ 0.7071 and y ≈ 0.7071;
// glm::dquat takes w first.
glm::dquat axisRotation(int axis, double angleDeg) {
    const double halfRad = glm::radians(angleDeg) * 0.5;
    glm::dvec3 imaginary(0.0);
    imaginary[axis] = std::sin(halfRad);
    return glm::dquat(std::cos(halfRad), imaginary.x, imaginary.y, imaginary.z);
}

} // namespace

AvatarRig::AvatarRig(BvhSkeleton skeleton) : skeleton_(std::move(skeleton)) {
    const std::size_t jointCount = skeleton_.joints.size();
    jointTag_.assign(jointCount, -1);
    sourceJoint_.fill(-1);
    for (std::size_t j = 0; j < jointCount; ++j) {
        const int tag = avatarTagForBvhName(skeleton_.joints[j].name);
        // A later joint whose tag is already taken keeps jointTag_ -1, so it is treated as
        // untagged and folds into its descendants.
        if (tag >= 0 && sourceJoint_[static_cast<std::size_t>(tag)] < 0) {
            sourceJoint_[static_cast<std::size_t>(tag)] = static_cast<int>(j);
            jointTag_[j] = tag;
        }
    }
    // Table parents have smaller indices than their children, so one pass resolves chains.
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        const int parent = avatarParentTag(tag);
        // standIn_ is filled for every tag, but solve reads it only when the tag has no source
        // joint; a table root gets -1.
        if (parent < 0)
            standIn_[static_cast<std::size_t>(tag)] = -1;
        else if (sourceJoint_[static_cast<std::size_t>(parent)] >= 0)
            standIn_[static_cast<std::size_t>(tag)] = parent;
        else
            standIn_[static_cast<std::size_t>(tag)] = standIn_[static_cast<std::size_t>(parent)];
    }
    worldRotation_.resize(jointCount);
    worldPositionCm_.resize(jointCount);
    rotationToTaggedAncestor_.resize(jointCount);
    positionInTaggedAncestorCm_.resize(jointCount);
}

void AvatarRig::solve(std::span<const double> values, AvatarFrame& frame) {
    const std::size_t jointCount = skeleton_.joints.size();
    for (std::size_t j = 0; j < jointCount; ++j) {
        const BvhJoint& joint = skeleton_.joints[j];
        glm::dquat localRotation(1.0, 0.0, 0.0, 0.0);
        // A position channel replaces the OFFSET on its axis: exporters write the root's rest
        // position as its OFFSET and absolute positions in its channels, and joints with
        // position channels repeat their OFFSET there; adding the two would double both.
        glm::dvec3 localPositionCm(joint.offsetCm[0], joint.offsetCm[1], joint.offsetCm[2]);
        // Rotations are right-multiplied in channel order, so "Zrotation Xrotation Yrotation"
        // yields Rz * Rx * Ry. The cast assumes channel values 0 to 2 are the X, Y and Z positions
        // and 3 to 5 the rotations.
        for (int c = 0; c < joint.channelCount; ++c) {
            const double value = values[static_cast<std::size_t>(joint.firstValue + c)];
            const int channel = static_cast<int>(joint.channels[static_cast<std::size_t>(c)]);
            if (channel < 3)
                localPositionCm[channel] = value;
            else
                localRotation = localRotation * axisRotation(channel - 3, value);
        }

        const int parent = joint.parent;
        if (parent < 0) {
            worldRotation_[j] = localRotation;
            worldPositionCm_[j] = localPositionCm;
        } else {
            const auto p = static_cast<std::size_t>(parent);
            // The parent's world rotation turns the child's local position before the parent's
            // world position is added.
            worldRotation_[j] = worldRotation_[p] * localRotation;
            worldPositionCm_[j] = worldPositionCm_[p] + worldRotation_[p] * localPositionCm;
        }
        // Untagged joints in between accumulate into the transform to the tagged ancestor.
        if (parent < 0 || jointTag_[static_cast<std::size_t>(parent)] >= 0) {
            rotationToTaggedAncestor_[j] = localRotation;
            positionInTaggedAncestorCm_[j] = localPositionCm;
        } else {
            const auto p = static_cast<std::size_t>(parent);
            rotationToTaggedAncestor_[j] = rotationToTaggedAncestor_[p] * localRotation;
            positionInTaggedAncestorCm_[j] =
                positionInTaggedAncestorCm_[p] + rotationToTaggedAncestor_[p] * localPositionCm;
        }
    }

    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag) {
        AvatarJointPose& pose = frame.joints[static_cast<std::size_t>(tag)];
        const int source = sourceJoint_[static_cast<std::size_t>(tag)];
        if (source >= 0) {
            const auto s = static_cast<std::size_t>(source);
            pose.localRotation = toFloatXyzw(rotationToTaggedAncestor_[s]);
            pose.localPositionCm = toFloat(positionInTaggedAncestorCm_[s]);
            pose.globalRotation = toFloatXyzw(worldRotation_[s]);
            pose.globalPositionCm = toFloat(worldPositionCm_[s]);
            continue;
        }
        // A missing tag gets an identity local transform, so it moves rigidly with whatever it
        // follows.
        pose.localRotation = {0.f, 0.f, 0.f, 1.f};
        pose.localPositionCm = {0.f, 0.f, 0.f};
        const int standIn = standIn_[static_cast<std::size_t>(tag)];
        if (standIn >= 0) {
            // The stand-in is present, so its pose is already written (smaller tag).
            const AvatarJointPose& ancestor = frame.joints[static_cast<std::size_t>(standIn)];
            pose.globalRotation = ancestor.globalRotation;
            pose.globalPositionCm = ancestor.globalPositionCm;
        } else {
            pose.globalRotation = {0.f, 0.f, 0.f, 1.f};
            pose.globalPositionCm = {0.f, 0.f, 0.f};
        }
    }
}

} // namespace lumivo
