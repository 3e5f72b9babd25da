#pragma once

#include "engine/src/scene/Component.h"
#include "engine/src/scene/Entity.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <vector>

namespace ilx {

// An entity's place in the parent/child hierarchy, with cached world values.
//
// World values are derived from the local ones and the parent's world values when they are
// read (lazily): a local change marks the transform and its descendants dirty, and a getter
// brings the transform (and only the ancestors it depends on) up to date. A world setter
// stores the world value exactly as given and derives the local value from the parent.
// Every setter ignores non-finite input and returns at once when the value equals the
// current one; quaternions are normalised, a zero quaternion is ignored. Positions are
// metres, Euler angles degrees in the convention of EulerAngles.h.
class Transform : public Component {
public:
    explicit Transform(Entity owner);

    void setPosition(const glm::vec3& worldPosition);
    void setLocalPosition(const glm::vec3& localPosition);
    void setRotation(const glm::quat& worldRotation);
    void setLocalRotation(const glm::quat& localRotation);
    // World Euler angles become `worldEulerDeg` as given; the local ones come from the local
    // rotation.
    void setEulerAngles(const glm::vec3& worldEulerDeg);
    void setScale(const glm::vec3& worldScale);
    void setLocalScale(const glm::vec3& localScale);
    // Turns the forward axis (+Z) towards the target with the up axis as near to `up` as
    // possible. Nothing when the target is the position. When `up` is (nearly) along the view
    // direction, direction × right axis serves as up, and any perpendicular if that fails too.
    void lookAt(const glm::vec3& worldTarget, const glm::vec3& up);
    // Attaches to `parent` keeping the world values; a null handle makes this a root. Refused
    // (with a warning) for the entity itself, one of its descendants, an invalid entity or an
    // entity of another scene or without a transform.
    void setParent(Entity parent);

    Entity getParent() const { return parent_; }
    const std::vector<Entity>& getChildren() const { return children_; }

    const glm::vec3& getPosition();
    const glm::quat& getRotation();
    const glm::vec3& getScale();
    const glm::vec3& getEulerAngles();
    const glm::vec3& getLocalEulerAngles() const;
    const glm::vec3& getRight();
    const glm::vec3& getUp();
    const glm::vec3& getForward();
    const glm::mat4& getWorldMatrix();
    const glm::vec3& getLocalPosition() const { return localPosition_; }
    const glm::quat& getLocalRotation() const { return localRotation_; }
    const glm::vec3& getLocalScale() const { return localScale_; }
    bool isDirty() const { return dirty_; }

    // Brings the world values up to date (what every world getter does first).
    void update();

protected:
    // Leaves the parent's child list; the children become roots that keep their world values.
    void _onRemoved() override;

private:
    Transform* transformOf(Entity e) const;
    Transform* parentTransform() const;
    // World values from the (up-to-date) parent and the local values.
    void recomputeFromParent();
    // Right, up, forward and the world matrix from the world values.
    void recomputeAxes();
    // Marks this transform and its descendants dirty.
    void markDirty();
    void markChildrenDirty();
    // Local values from the world values and the (up-to-date) parent, as the world setters
    // derive them.
    void deriveLocalFromWorld();
    void detachFromParent();

    Entity parent_;                 // null for a root
    std::vector<Entity> children_;  // in the order they were attached
    glm::vec3 position_{0.0f};      // world, metres
    glm::quat rotation_{1.0f, 0.0f, 0.0f, 0.0f}; // world (w, x, y, z constructor)
    glm::vec3 scale_{1.0f};         // world
    glm::vec3 localPosition_{0.0f}; // relative to the parent, in its scaled frame
    // Euler angles are decomposed from their rotation when first read after a change (the
    // decomposition costs more than the rest of an update).
    glm::vec3 eulerAngles_{0.0f};   // world, degrees
    bool eulerStale_ = false;       // eulerAngles_ must be decomposed from rotation_
    mutable glm::vec3 localEulerAngles_{0.0f}; // degrees
    mutable bool localEulerStale_ = false;     // ... from localRotation_
    glm::vec3 localScale_{1.0f};
    glm::vec3 right_{1.0f, 0.0f, 0.0f};   // world rotation applied to +X
    glm::vec3 up_{0.0f, 1.0f, 0.0f};      // ... to +Y
    glm::vec3 forward_{0.0f, 0.0f, 1.0f}; // ... to +Z
    glm::quat localRotation_{1.0f, 0.0f, 0.0f, 0.0f};
    glm::mat4 worldMatrix_{1.0f}; // translate(position) × rotate(rotation) × scale(scale)
    bool dirty_ = false;          // world values must be recomputed from the local ones
};

} // namespace ilx
