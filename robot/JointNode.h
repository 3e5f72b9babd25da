#pragma once

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <vector>

namespace oru {

// One node of a small transform tree, with local values (relative to the parent) and world
// values derived from them.
//
// World values are recomputed lazily: a change marks the node and its descendants dirty, and
// the next world getter on any of them recomputes the topmost dirty ancestor's subtree. What
// is derived from a node's world or local rotation alone (the world axes and matrix, the local
// Euler angles) is computed only when asked for, with the same formulas, so a solver that
// moves nodes many times per step pays for the positions and rotations it reads. The getters
// are const (the world values are a cache), so a tree must be used from one thread at a time.
//
// Ownership: owners hold nodes by std::shared_ptr (or by value). A node only points to its
// parent and children; it never owns them. A node that is destroyed first detaches itself:
// it leaves its parent's list of children, and its children become roots that keep their
// world pose, so no dangling pointer is left behind. Nodes cannot be copied or moved, since
// other nodes point to them.
class JointNode {
public:
    JointNode() = default;
    ~JointNode();
    JointNode(const JointNode&) = delete;
    JointNode& operator=(const JointNode&) = delete;
    JointNode(JointNode&&) = delete;
    JointNode& operator=(JointNode&&) = delete;

    // World values, brought up to date first.
    const glm::vec3& worldPosition() const;
    const glm::quat& worldRotation() const;
    const glm::vec3& worldXAxis() const; // world rotation applied to X
    const glm::vec3& worldYAxis() const; // world rotation applied to Y
    // translation(world position) · rotation · scale; glm's column-major layout.
    const glm::mat4& worldMatrix() const;

    // Local values, relative to the parent; always current.
    const glm::vec3& localPosition() const { return localPosition_; }
    const glm::quat& localRotation() const { return localRotation_; }
    // Euler angles of the local rotation in degrees (see eulerDegrees in RotationMath.h).
    const glm::vec3& localEulerDegrees() const;

    JointNode* parent() const { return parent_; }
    const std::vector<JointNode*>& children() const { return children_; }

    // Attaches the node under newParent (null: makes it a root), keeping its world pose; the
    // node goes to the end of newParent's children. Returns false, changing nothing, when
    // newParent is the node itself or one of its descendants (that would close a loop).
    bool setParent(JointNode* newParent);

    // Each setter does nothing when the value already equals the current one (to 1e-8 per
    // component; a rotation also equals its negation).
    void setLocalPosition(const glm::vec3& position);
    void setWorldPosition(const glm::vec3& position);
    void setWorldPosition(float x, float y, float z);
    void setWorldRotation(const glm::quat& rotation);
    void setWorldPositionAndRotation(const glm::vec3& position, const glm::quat& rotation);

    // space 0: adds v to the world position; 1: adds v to the local position; 2: adds v
    // turned by the world rotation to the world position. Any other space does nothing.
    void translate(const glm::vec3& v, int space);

private:
    // Brings the world values up to date: recomputes the topmost dirty node among this node
    // and its ancestors, with its subtree.
    void updateLazily() const;
    // Recomputes this node's world values when dirty (its parent must be current), then
    // passes the update on to every child.
    void updateSubtree() const;
    // Sets the dirty flag of this node and every descendant.
    void markDirty();
    bool isAncestorOrSelf(const JointNode* node) const;
    // The world rotation, position or scale changed: the axes and the matrix are stale.
    void worldChanged() const { worldDerivedStale_ = true; }
    void bringWorldDerivedUpToDate() const;

    JointNode* parent_ = nullptr;        // not owned
    std::vector<JointNode*> children_;   // not owned; in the order they were attached
    mutable glm::vec3 worldPosition_{0.0f};
    mutable glm::quat worldRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    mutable glm::vec3 worldScale_{1.0f};
    glm::vec3 localPosition_{0.0f};      // relative to the parent
    mutable glm::vec3 localEulerDeg_{0.0f}; // degrees, eulerDegrees(localRotation_) when not stale
    glm::vec3 localScale_{1.0f};
    // From the world rotation, position and scale when not stale.
    mutable glm::vec3 worldXAxis_{1.0f, 0.0f, 0.0f};
    mutable glm::vec3 worldYAxis_{0.0f, 1.0f, 0.0f};
    mutable glm::mat4 worldMatrix_{1.0f};
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f}; // relative to the parent
    mutable bool dirty_ = false;         // world values must be recomputed from local ones
    mutable bool worldDerivedStale_ = false; // the world axes and matrix must be recomputed
    mutable bool localEulerStale_ = false;   // the local Euler angles must be recomputed
};

} // namespace oru
