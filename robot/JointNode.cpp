/*
 * Keeps a tree of nodes whose world pose is derived from their local values and the parent's world
 * pose. Setters write one side, recompute the other from the parent's current world values, then
 * mark the node and its descendants dirty. World getters call updateLazily, which climbs to the
 * topmost dirty ancestor and recomputes that subtree top-down, so a parent is current before any
 * child reads it. The world axes and matrix, and the local Euler angles, are second-level caches
 * behind their own stale flags, refreshed only by the getter that needs them. setParent and the
 * destructor turn world poses into local values so that nodes keep their place when the tree
 * changes.
 */
#include "robot/JointNode.h"

#include "robot/RotationMath.h"

#include <algorithm>

namespace oru {

JointNode::~JointNode() {
    // Children first: while this node is still attached, their world poses can be computed.
    const std::vector<JointNode*> children = children_;
    // Iterates over a copy, because each setParent(nullptr) erases that child from children_; each
    // child keeps its world pose as its new local pose.
    for (JointNode* child : children) {
        child->setParent(nullptr);
    }
    // Leaving the parent's list means the parent keeps no pointer to this destroyed node.
    if (parent_ != nullptr) {
        auto& siblings = parent_->children_;
        const auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) {
            siblings.erase(it);
        }
    }
}

const glm::vec3& JointNode::worldPosition() const {
    updateLazily();
    return worldPosition_;
}

const glm::quat& JointNode::worldRotation() const {
    updateLazily();
    return worldRotation_;
}

const glm::vec3& JointNode::worldXAxis() const {
    updateLazily();
    // The update must come first: it can call worldChanged(), and this call then acts on that
    // flag.
    bringWorldDerivedUpToDate();
    return worldXAxis_;
}

const glm::vec3& JointNode::worldYAxis() const {
    updateLazily();
    bringWorldDerivedUpToDate();
    return worldYAxis_;
}

const glm::mat4& JointNode::worldMatrix() const {
    updateLazily();
    bringWorldDerivedUpToDate();
    return worldMatrix_;
}

const glm::vec3& JointNode::localEulerDegrees() const {
    // Stale only after localRotation_ changes; dirty world values do not affect it.
    if (localEulerStale_) {
        localEulerDeg_ = eulerDegrees(localRotation_);
        localEulerStale_ = false;
    }
    return localEulerDeg_;
}

void JointNode::bringWorldDerivedUpToDate() const {
    if (!worldDerivedStale_) {
        return;
    }
    worldXAxis_ = rotateVector(worldRotation_, glm::vec3(1.0f, 0.0f, 0.0f));
    worldYAxis_ = rotateVector(worldRotation_, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat3 r = rotationMatrix(worldRotation_);
    // Columns are the rotation's columns scaled by the world scale, then the position: identity
    // rotation, scale (2,1,1) and position (3,0,0) give diag(2,1,1,1) with (3,0,0,1) as the last
    // column.
    worldMatrix_[0] = glm::vec4(r[0] * worldScale_.x, 0.0f);
    worldMatrix_[1] = glm::vec4(r[1] * worldScale_.y, 0.0f);
    worldMatrix_[2] = glm::vec4(r[2] * worldScale_.z, 0.0f);
    worldMatrix_[3] = glm::vec4(worldPosition_, 1.0f);
    worldDerivedStale_ = false;
}

void JointNode::updateLazily() const {
    if (!dirty_) {
        return;
    }
    const JointNode* top = this;
    // Since markDirty reaches every descendant, the dirty nodes above this one form an unbroken
    // chain; the climb stops at the first node whose parent is clean or absent, so that parent is
    // current.
    while (top->parent_ != nullptr && top->parent_->dirty_) {
        top = top->parent_;
    }
    top->updateSubtree();
}

void JointNode::updateSubtree() const {
    if (dirty_) {
        if (parent_ != nullptr) {
            const JointNode& p = *parent_;
            worldRotation_ = quatMul(p.worldRotation_, localRotation_);
            worldScale_ = p.worldScale_ * localScale_;
            // Scale multiplies per component, and the parent's scale applies to the local position
            // before its rotation: a parent at (1,0,0) with scale 2 and no rotation gives local
            // (1,0,0) the world position (3,0,0).
            worldPosition_ =
                p.worldPosition_ + rotateVector(p.worldRotation_, p.worldScale_ * localPosition_);
        } else {
            worldRotation_ = localRotation_;
            worldScale_ = localScale_;
            worldPosition_ = localPosition_;
        }
        worldChanged();
        dirty_ = false;
    }
    // Every child is visited, clean or not, so dirty nodes below a clean one are reached too.
    for (const JointNode* child : children_) {
        child->updateSubtree();
    }
}

void JointNode::markDirty() {
    dirty_ = true;
    for (JointNode* child : children_) {
        child->markDirty();
    }
}

// A null node gives false, so making the node a root is never refused here.
bool JointNode::isAncestorOrSelf(const JointNode* node) const {
    for (const JointNode* n = node; n != nullptr; n = n->parent_) {
        if (n == this) {
            return true;
        }
    }
    return false;
}

bool JointNode::setParent(JointNode* newParent) {
    if (newParent == parent_) {
        return true;
    }
    if (isAncestorOrSelf(newParent)) {
        return false;
    }
    // The world pose to keep must be current: a dirty old parent means it is stale.
    if (parent_ != nullptr) {
        parent_->updateLazily();
        auto& siblings = parent_->children_;
        const auto it = std::find(siblings.begin(), siblings.end(), this);
        if (it != siblings.end()) {
            siblings.erase(it);
        }
    }
    if (newParent != nullptr) {
        // The new parent must be current, since its world values are read below.
        newParent->updateLazily();
        newParent->children_.push_back(this);
    }
    parent_ = newParent;

    if (newParent != nullptr) {
        // Reverses the forward formula in updateSubtree; reciprocal turns a scale component of
        // magnitude up to 1e-8 into 0, so a zero parent scale gives zero local components instead
        // of infinities.
        const glm::quat parentInverse = quatInverse(newParent->worldRotation_);
        const glm::vec3 parentScaleInverse = reciprocal(newParent->worldScale_);
        localScale_ = worldScale_ * parentScaleInverse;
        localRotation_ = quatMul(parentInverse, worldRotation_);
        localPosition_ =
            rotateVector(parentInverse, worldPosition_ - newParent->worldPosition_) *
            parentScaleInverse;
    } else {
        localScale_ = worldScale_;
        localRotation_ = worldRotation_;
        localPosition_ = worldPosition_;
    }
    // The local rotation was replaced, so the cached Euler angles are recomputed on the next
    // request.
    localEulerStale_ = true;
    return true;
}

// A node's world members are current unless its parent is dirty: an ancestor's change marks
// the whole subtree dirty, and the node's own setters keep its world position and rotation
// current. So the setters bring the parent up to date before comparing with them.

void JointNode::setLocalPosition(const glm::vec3& position) {
    if (vectorsEqual(position, localPosition_)) {
        return;
    }
    localPosition_ = position;
    if (parent_ != nullptr) {
        parent_->updateLazily();
        const JointNode& p = *parent_;
        worldPosition_ =
            p.worldPosition_ + rotateVector(p.worldRotation_, p.worldScale_ * localPosition_);
    } else {
        worldPosition_ = localPosition_;
    }
    // Marks this node too, so its world values are recomputed from the new local ones on the next
    // read, and every descendant follows.
    markDirty();
}

void JointNode::setWorldPosition(const glm::vec3& position) {
    if (parent_ != nullptr) {
        parent_->updateLazily();
    }
    if (vectorsEqual(position, worldPosition_)) {
        return;
    }
    worldPosition_ = position;
    if (parent_ != nullptr) {
        const JointNode& p = *parent_;
        // Undoes the forward formula: subtract the parent's position, turn back by its rotation,
        // divide by its scale; a parent at (1,0,0) with scale 2 and no rotation maps world (3,0,0)
        // to local (1,0,0).
        localPosition_ = rotateVector(quatInverse(p.worldRotation_), position - p.worldPosition_) *
                         reciprocal(p.worldScale_);
    } else {
        localPosition_ = position;
    }
    markDirty();
}

void JointNode::setWorldPosition(float x, float y, float z) {
    setWorldPosition(glm::vec3(x, y, z));
}

void JointNode::setWorldRotation(const glm::quat& rotation) {
    if (parent_ != nullptr) {
        parent_->updateLazily();
    }
    if (rotationsEqual(rotation, worldRotation_)) {
        return;
    }
    worldRotation_ = rotation;
    if (parent_ != nullptr) {
        // The parent was brought up to date above, so its world rotation is current here.
        localRotation_ = quatMul(quatInverse(parent_->worldRotation_), rotation);
    } else {
        localRotation_ = rotation;
    }
    localEulerStale_ = true;
    markDirty();
}

void JointNode::setWorldPositionAndRotation(const glm::vec3& position, const glm::quat& rotation) {
    setWorldPosition(position);
    setWorldRotation(rotation);
}

// Spaces 0 and 2 read through the world getters, so a stale pose is updated before v is added.
void JointNode::translate(const glm::vec3& v, int space) {
    switch (space) {
    case 0:
        setWorldPosition(worldPosition() + v);
        break;
    case 1:
        setLocalPosition(localPosition_ + v);
        break;
    case 2:
        // A world rotation of 90° about Z turns v = (1,0,0) into (0,1,0) before it is added.
        setWorldPosition(worldPosition() + rotateVector(worldRotation(), v));
        break;
    default:
        break;
    }
}

} // namespace oru
