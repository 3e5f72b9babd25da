/*
 * Gives an entity a kinematic Bullet body inside a PhysicsWorld, whose count of attached bodies
 * each accepted component raises once and lowers once. The constructor accepts the world only if
 * it belongs to the entity's scene. createSphere and createBox check their sizes before createBody
 * replaces any earlier body, which starts at the entity's Transform pose. PhysicsWorld, a friend,
 * can reach followEntity to move it. detach, run by the removal hook or the destructor, removes
 * the body, lowers the count and nulls world_, so a second call does nothing.
 */
#include "engine/src/scene/RigidBody.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/PhysicsWorld.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <btBulletDynamicsCommon.h>

#include <cmath>

namespace ilx {
namespace {

// The body pose of a transform's world position and rotation; false (pose untouched) when
// they are not finite.
bool entityPose(Transform& transform, btTransform& pose) {
    const glm::vec3& p = transform.getPosition();
    const glm::quat& q = transform.getRotation();
    // If any of the seven values is NaN or infinite, the caller's pose stays as it was.
    const bool finite = std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z) && std::isfinite(q.x) &&
                        std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w);
    if (finite)
        pose = btTransform(btQuaternion(q.x, q.y, q.z, q.w), btVector3(p.x, p.y, p.z));
    return finite;
}

} // namespace

RigidBody::RigidBody(Entity owner, PhysicsWorld* world) : Component(owner), world_(world) {
    // world_ is nulled before the count is raised, so a rejected world is never counted and detach
    // never lowers it.
    if (world_ && &world_->getScene() != owner.getScene()) {
        ILX_ERROR("RigidBody: the 3D world of {} belongs to another scene; the body stays out of it", owner.getName());
        world_ = nullptr;
    }
    if (world_)
        ++world_->attachedRigidBodies_;
}

RigidBody::RigidBody(RigidBody&& other) noexcept
    : Component(other), world_(other.world_), shape_(std::move(other.shape_)),
      motionState_(std::move(other.motionState_)), body_(std::move(other.body_)) {
    // The moved-from component's detach now returns early, so the world's count is lowered once,
    // by the new owner.
    other.world_ = nullptr;
}

RigidBody::~RigidBody() {
    detach();
}

bool RigidBody::createSphere(float radiusM) {
    // Written negated so that a NaN radius, which fails every comparison, is rejected too.
    if (!(std::isfinite(radiusM) && radiusM > 0.0f)) {
        ILX_ERROR("RigidBody::createSphere: radius {} m of {} is not finite and positive", radiusM, entity.getName());
        return false;
    }
    return createBody(std::make_unique<btSphereShape>(radiusM));
}

bool RigidBody::createBox(const glm::vec3& halfExtentsM) {
    for (int i = 0; i < 3; ++i) {
        if (!(std::isfinite(halfExtentsM[i]) && halfExtentsM[i] > 0.0f)) {
            ILX_ERROR("RigidBody::createBox: half extents ({}, {}, {}) m of {} are not finite and positive",
                      halfExtentsM.x, halfExtentsM.y, halfExtentsM.z, entity.getName());
            return false;
        }
    }
    return createBody(std::make_unique<btBoxShape>(btVector3(halfExtentsM.x, halfExtentsM.y, halfExtentsM.z)));
}

bool RigidBody::createBody(std::unique_ptr<btCollisionShape> shape) {
    if (!world_) {
        ILX_ERROR("RigidBody: {} has no 3D world to create a body in", entity.getName());
        return false;
    }
    // Sizes are already checked, so a rejected shape never gets this far and the old body survives
    // it.
    destroyBody();

    btTransform pose = btTransform::getIdentity();
    if (Transform* transform = entity.getComponent<Transform>())
        entityPose(*transform, pose);
    shape_ = std::move(shape);
    motionState_ = std::make_unique<btDefaultMotionState>(pose);
    // Mass 0 and zero inertia: the body is never pushed by the simulation.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, motionState_.get(), shape_.get(), btVector3(0.0f, 0.0f, 0.0f));
    body_ = std::make_unique<btRigidBody>(info);
    body_->setCollisionFlags(body_->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    // Keeps the kinematic body awake, so Bullet keeps reading its motion state while it stands
    // still.
    body_->setActivationState(DISABLE_DEACTIVATION);
    // Lets collision and ray results be traced back to the entity's id.
    body_->setUserIndex(static_cast<int>(entity_id::toInteger(entity.getId())));
    world_->dynamicsWorld().addRigidBody(body_.get());
    return true;
}

void RigidBody::followEntity(Transform& transform) {
    btTransform pose;
    if (!body_ || !entityPose(transform, pose))
        return;
    motionState_->setWorldTransform(pose);
    body_->setWorldTransform(pose);
    body_->setInterpolationWorldTransform(pose);
    // A step shorter than the sub-step runs no simulation and so no broadphase update: a ray
    // cast before the next real sub-step would test the old box and miss the body.
    world_->dynamicsWorld().updateSingleAabb(body_.get());
}

void RigidBody::destroyBody() {
    // A body only exists after it was added to a world, so with no world there is nothing to
    // remove.
    if (body_ && world_)
        world_->dynamicsWorld().removeRigidBody(body_.get());
    body_.reset();
    motionState_.reset();
    shape_.reset();
}

void RigidBody::detach() {
    if (!world_)
        return;
    destroyBody();
    // Runs after destroyBody, which still needs world_.
    --world_->attachedRigidBodies_;
    world_ = nullptr;
}

void RigidBody::_onRemoved() {
    detach();
}

} // namespace ilx
