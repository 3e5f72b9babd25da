/*
 * Keeps an entity's world position, rotation and scale consistent with its local values and its
 * parent's world values, recomputing them lazily. Local setters store the local value and mark the
 * whole subtree dirty. World setters first update this transform, store the world value, derive
 * the local value from the up-to-date parent and mark only the children dirty. update recomputes
 * the dirty ancestors iteratively from the top down, and recomputeAxes rebuilds the axes and
 * matrix after every world change. setParent and _onRemoved keep parent_ and the parent's
 * children_ consistent while preserving world values.
 */
#include "engine/src/scene/Transform.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/EulerAngles.h"
#include "engine/src/scene/Scene.h"

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>

#include <algorithm>
#include <cmath>

namespace ilx {
namespace {

// Every vector setter uses this to ignore input with NaN or an infinity on any axis.
bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// The unit quaternion of q, or false for a zero or non-finite q. The length is taken in
// double so that tiny but valid quaternions do not underflow to zero.
bool normalised(const glm::quat& q, glm::quat& unit) {
    // Example: q = (0, 0, 0, 1e-25) squares to 0 in float but to 1e-50 in double, so it normalises
    // to w = 1 instead of being rejected.
    const double lengthSquared = double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w;
    if (!std::isfinite(lengthSquared) || lengthSquared == 0.0)
        return false;
    const double length = std::sqrt(lengthSquared);
    // glm::quat takes w first; each component is divided in double and narrowed back to float
    // afterwards.
    unit = glm::quat(static_cast<float>(q.w / length), static_cast<float>(q.x / length),
                     static_cast<float>(q.y / length), static_cast<float>(q.z / length));
    return true;
}

// 1/x per component, 0 where |x| <= 1e-8: a parent collapsed on an axis gives a zero local
// value on it instead of an infinity.
glm::vec3 safeReciprocal(const glm::vec3& v) {
    // Example: scale (2, 0, 1e-9) gives (0.5, 0, 0).
    const auto reciprocal = [](float x) { return std::abs(x) <= 1e-8f ? 0.0f : 1.0f / x; };
    return glm::vec3(reciprocal(v.x), reciprocal(v.y), reciprocal(v.z));
}

} // namespace

Transform::Transform(Entity owner) : Component(owner) {}

Transform* Transform::transformOf(Entity e) const {
    return e.getComponent<Transform>();
}

Transform* Transform::parentTransform() const {
    // A null parent handle means a root, so no component lookup is made.
    return parent_.getId() == nullEntityId ? nullptr : transformOf(parent_);
}

void Transform::update() {
    if (!dirty_)
        return;
    // Only the dirty ancestors this transform depends on are brought up to date, top down;
    // their other descendants stay dirty until read. No recursion: chains can be very long.
    thread_local std::vector<Transform*> chain;
    chain.clear();
    // Collects this transform and its consecutive dirty ancestors, stopping at a root or at the
    // first clean ancestor, whose world values are already current.
    for (Transform* t = this; t && t->dirty_; t = t->parentTransform())
        chain.push_back(t);
    // Parents come last in the chain, so walking it backwards recomputes each entry from a parent
    // that is already current. Example: clean A, dirty B, dirty C: the chain is [C, B], and B is
    // recomputed before C.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        (*it)->recomputeFromParent();
    chain.clear();
}

void Transform::recomputeFromParent() {
    if (const Transform* p = parentTransform()) {
        rotation_ = p->rotation_ * localRotation_;
        scale_ = p->scale_ * localScale_;
        // The local position is scaled per axis by the parent's world scale, then rotated, then
        // offset. Example: parent at (1,0,0), scale 2, no rotation, local (0,1,0) gives (1,2,0).
        position_ = p->position_ + p->rotation_ * (p->scale_ * localPosition_);
        // With a parent, the world Euler angles differ from the local ones and must be decomposed
        // again when read.
        eulerStale_ = true;
    } else {
        rotation_ = localRotation_;
        eulerAngles_ = localEulerAngles_;
        // For a root the world and local rotations are equal, so the cached local Euler angles
        // carry over and no decomposition is needed.
        eulerStale_ = localEulerStale_; // both would come from the same rotation
        scale_ = localScale_;
        position_ = localPosition_;
    }
    recomputeAxes();
    dirty_ = false;
}

void Transform::recomputeAxes() {
    const glm::mat3 r = glm::mat3_cast(rotation_);
    right_ = r[0];
    up_ = r[1];
    forward_ = r[2];
    // The columns are the axes scaled by the per-axis world scale, plus the position as the
    // translation column.
    worldMatrix_ = glm::mat4(glm::vec4(right_ * scale_.x, 0.0f), glm::vec4(up_ * scale_.y, 0.0f),
                             glm::vec4(forward_ * scale_.z, 0.0f), glm::vec4(position_, 1.0f));
}

void Transform::markDirty() {
    // A dirty transform always has dirty descendants, so the walk stops at dirty ones.
    if (dirty_)
        return;
    // An explicit stack of pending transforms is used, because recursion could overflow on deep
    // hierarchies.
    thread_local std::vector<Transform*> pending;
    pending.clear();
    pending.push_back(this);
    while (!pending.empty()) {
        Transform* t = pending.back();
        pending.pop_back();
        // A transform already dirty has dirty descendants, so its subtree is not walked again.
        if (t->dirty_)
            continue;
        t->dirty_ = true;
        for (const Entity& child : t->children_)
            if (Transform* c = transformOf(child))
                pending.push_back(c);
    }
}

// Used by the world setters: they have already recomputed this transform, so only its descendants
// go stale.
void Transform::markChildrenDirty() {
    for (const Entity& child : children_)
        if (Transform* c = transformOf(child))
            c->markDirty();
}

// This inverts the formula of recomputeFromParent: subtract the parent's position, undo its
// rotation, then divide by its scale. Callers must have brought this transform up to date first.
void Transform::deriveLocalFromWorld() {
    if (Transform* p = parentTransform()) {
        p->update();
        const glm::quat inverseParent = glm::inverse(p->rotation_);
        localPosition_ = (inverseParent * (position_ - p->position_)) * safeReciprocal(p->scale_);
        localRotation_ = inverseParent * rotation_;
        localScale_ = scale_ * safeReciprocal(p->scale_);
    } else {
        localPosition_ = position_;
        localRotation_ = rotation_;
        localScale_ = scale_;
    }
    // localRotation_ was replaced, so the cached local Euler angles no longer match it.
    localEulerStale_ = true;
}

void Transform::setPosition(const glm::vec3& worldPosition) {
    if (!isFinite(worldPosition))
        return;
    // The update is done before the comparison, so the value is compared against the current world
    // position. The other world values must also be current before recomputeAxes rebuilds the
    // matrix.
    update();
    if (worldPosition == position_)
        return;
    position_ = worldPosition;
    if (Transform* p = parentTransform()) {
        p->update();
        // Example: parent at (1,0,0), no rotation, scale 2; world (1,2,0) gives local (0,1,0).
        localPosition_ = (glm::inverse(p->rotation_) * (worldPosition - p->position_)) * safeReciprocal(p->scale_);
    } else {
        localPosition_ = worldPosition;
    }
    recomputeAxes();
    // dirty_ stays false because update cleared it; only the descendants depend on the new value.
    markChildrenDirty();
}

void Transform::setLocalPosition(const glm::vec3& localPosition) {
    // Nothing is recomputed here: markDirty defers the work to the next world read.
    if (!isFinite(localPosition) || localPosition == localPosition_)
        return;
    localPosition_ = localPosition;
    markDirty();
}

void Transform::setRotation(const glm::quat& worldRotation) {
    glm::quat unit;
    if (!normalised(worldRotation, unit))
        return;
    update();
    if (unit == rotation_)
        return;
    rotation_ = unit;
    eulerStale_ = true;
    if (Transform* p = parentTransform()) {
        p->update();
        localRotation_ = glm::inverse(p->rotation_) * unit;
    } else {
        localRotation_ = unit;
    }
    localEulerStale_ = true;
    recomputeAxes();
    markChildrenDirty();
}

void Transform::setLocalRotation(const glm::quat& localRotation) {
    glm::quat unit;
    if (!normalised(localRotation, unit) || unit == localRotation_)
        return;
    localRotation_ = unit;
    localEulerStale_ = true;
    markDirty();
}

void Transform::setEulerAngles(const glm::vec3& worldEulerDeg) {
    if (!isFinite(worldEulerDeg))
        return;
    // getEulerAngles also brings the transform up to date and decomposes the rotation if it is
    // stale, so the comparison is in degrees.
    if (worldEulerDeg == getEulerAngles())
        return;
    rotation_ = quatFromEulerDeg(worldEulerDeg);
    eulerAngles_ = worldEulerDeg;
    // The angles are kept as given, so reading them back returns these numbers rather than a
    // decomposition of rotation_.
    eulerStale_ = false;
    if (Transform* p = parentTransform()) {
        p->update();
        localRotation_ = glm::inverse(p->rotation_) * rotation_;
    } else {
        localRotation_ = rotation_;
    }
    localEulerStale_ = true;
    recomputeAxes();
    markChildrenDirty();
}

void Transform::setScale(const glm::vec3& worldScale) {
    if (!isFinite(worldScale))
        return;
    update();
    if (worldScale == scale_)
        return;
    scale_ = worldScale;
    if (Transform* p = parentTransform()) {
        p->update();
        // Example: parent scale (2, 0, 1), world (4, 3, 1) gives local (2, 0, 1): the axis the
        // parent collapses gets 0.
        localScale_ = worldScale * safeReciprocal(p->scale_);
    } else {
        localScale_ = worldScale;
    }
    recomputeAxes();
    markChildrenDirty();
}

void Transform::setLocalScale(const glm::vec3& localScale) {
    if (!isFinite(localScale) || localScale == localScale_)
        return;
    localScale_ = localScale;
    markDirty();
}

void Transform::lookAt(const glm::vec3& worldTarget, const glm::vec3& up) {
    if (!isFinite(worldTarget) || !isFinite(up))
        return;
    // This makes position_ and right_ current before they are used below.
    update();
    // Double precision: a target very close to the position must not underflow to a zero
    // direction after it passed the equality test.
    const glm::dvec3 toTarget = glm::dvec3(worldTarget) - glm::dvec3(position_);
    const double distance = glm::length(toTarget);
    if (distance == 0.0)
        return;
    const glm::dvec3 forward = toTarget / distance;

    const auto nearlyParallel = [&forward](const glm::dvec3& v) {
        const double length = glm::length(v);
        // A zero or NaN length fails the test and counts as parallel, so the fallback takes over.
        if (!(length > 0.0))
            return true;
        const glm::dvec3 unit = v / length;
        return glm::length(unit - forward) < 0.001 || glm::length(unit + forward) < 0.001;
    };
    glm::dvec3 upHint(up);
    if (nearlyParallel(upHint)) {
        // The fallback up is the view direction crossed with the current right axis.
        upHint = glm::cross(forward, glm::dvec3(right_));
        if (nearlyParallel(upHint)) {
            // Any perpendicular: cross with the axis the direction leans on least.
            const glm::dvec3 a = glm::abs(forward);
            // Picks the axis with the smallest absolute component. Example: forward (0.6, 0, 0.8)
            // picks +Y, whose cross product with forward is far from zero.
            const glm::dvec3 axis = (a.x <= a.y && a.x <= a.z) ? glm::dvec3(1, 0, 0)
                                    : (a.y <= a.z)             ? glm::dvec3(0, 1, 0)
                                                               : glm::dvec3(0, 0, 1);
            upHint = glm::cross(forward, axis);
        }
    }
    const glm::dvec3 right = glm::normalize(glm::cross(upHint, forward));
    // forward and right are orthonormal, so this is already unit length without normalising.
    const glm::dvec3 trueUp = glm::cross(forward, right);
    // Columns are the images of +X, +Y, +Z: right, up, forward.
    const glm::dmat3 basis(right, trueUp, forward);
    // setRotation normalises the result, narrows it to float and derives the local rotation from
    // the parent.
    setRotation(glm::quat(glm::quat_cast(basis)));
}

void Transform::detachFromParent() {
    if (Transform* p = parentTransform()) {
        auto& siblings = p->children_;
        // From the back: the scene destroys children in reverse order of attachment.
        const auto found = std::find(siblings.rbegin(), siblings.rend(), entity);
        if (found != siblings.rend())
            siblings.erase(std::next(found).base());
    }
    // The world and local values are left untouched; the caller decides how to derive the local
    // values.
    parent_ = Entity();
}

void Transform::setParent(Entity parent) {
    Transform* newParent = nullptr;
    if (parent.getId() != nullEntityId) {
        if (!parent.isValid() || parent.getScene() != entity.getScene()) {
            ILX_WARN("Transform::setParent: {} cannot be attached to an invalid entity or one of another scene",
                     entity.getName());
            return;
        }
        if (parent == entity) {
            ILX_WARN("Transform::setParent: {} cannot be its own parent", entity.getName());
            return;
        }
        newParent = transformOf(parent);
        if (!newParent) {
            ILX_WARN("Transform::setParent: {} has no transform to attach {} to", parent.getName(), entity.getName());
            return;
        }
        // Only an entity with children can have the new parent below it; a fresh entity
        // attached under a long chain then costs nothing extra.
        for (const Transform* t = children_.empty() ? nullptr : newParent; t && t->parent_.getId() != nullEntityId;
             t = t->parentTransform()) {
            if (t->parent_ == entity) {
                ILX_WARN("Transform::setParent: {} is a descendant of {}; refused", parent.getName(),
                         entity.getName());
                return;
            }
        }
    }
    // This check comes after validation, so an invalid handle warns even if it equals the current
    // parent.
    if (parent_.getId() == parent.getId())
        return;

    // Both are brought up to date before detaching: this transform's world values still come from
    // the old parent, and the new parent's are current for the derivation.
    update();
    if (newParent)
        newParent->update();
    detachFromParent();
    if (newParent) {
        newParent->children_.push_back(entity);
        parent_ = parent;
    }
    // Only the local values change, so this transform's world values, and with them every
    // descendant's, stay valid; nothing needs marking dirty.
    deriveLocalFromWorld();
}

void Transform::_onRemoved() {
    update();
    detachFromParent();
    for (const Entity& child : children_) {
        if (Transform* c = transformOf(child)) {
            // Each child is brought up to date while this is still its parent, then becomes a root
            // whose local values equal its world values.
            c->update();
            c->parent_ = Entity();
            c->deriveLocalFromWorld();
        }
    }
    children_.clear();
}

const glm::vec3& Transform::getPosition() {
    update();
    return position_;
}
const glm::quat& Transform::getRotation() {
    update();
    return rotation_;
}
const glm::vec3& Transform::getScale() {
    update();
    return scale_;
}
// Decomposes the rotation only when it changed since the last read.
const glm::vec3& Transform::getEulerAngles() {
    update();
    if (eulerStale_) {
        eulerAngles_ = eulerDegFromQuat(rotation_);
        eulerStale_ = false;
    }
    return eulerAngles_;
}
// No update is needed because local values never depend on the parent; only the mutable cache is
// refreshed.
const glm::vec3& Transform::getLocalEulerAngles() const {
    if (localEulerStale_) {
        localEulerAngles_ = eulerDegFromQuat(localRotation_);
        localEulerStale_ = false;
    }
    return localEulerAngles_;
}
const glm::vec3& Transform::getRight() {
    update();
    return right_;
}
const glm::vec3& Transform::getUp() {
    update();
    return up_;
}
const glm::vec3& Transform::getForward() {
    update();
    return forward_;
}
const glm::mat4& Transform::getWorldMatrix() {
    update();
    return worldMatrix_;
}

} // namespace ilx
