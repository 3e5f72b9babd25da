/*
 * Owns a Bullet dynamics world holding at most one static height field and the bodies of RigidBody
 * components attached to it. fixedStep copies each attached body's entity pose into Bullet and
 * then steps; rayTest reads the result. The parts are built in dependency order and, as unique_ptr
 * members, freed in reverse declaration order after the destructor has removed the height field
 * and detached the components.
 */
#include "engine/src/scene/PhysicsWorld.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/RigidBody.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>

#include <cmath>
#include <cstdint>

namespace ilx {
namespace {

// Bullet's height field axis index: heights run along world Y.
constexpr int upAxisY = 1;
// Length of Bullet's internal sub-step in seconds.
constexpr float subStepS = 1.0f / 60.0f;

float sanitisedStep(float fixedStepS) {
    if (std::isfinite(fixedStepS) && fixedStepS >= 0.0f)
        return fixedStepS;
    ILX_ERROR("PhysicsWorld: fixed step {} s is not a finite non-negative time; using 0", fixedStepS);
    return 0.0f;
}

bool isFinite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

PhysicsWorld::PhysicsWorld(float fixedStepS, Scene& scene)
    : fixedStepS_(sanitisedStep(fixedStepS)), scene_(scene) {
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = 1;
    collisionConfiguration_ = std::make_unique<btDefaultCollisionConfiguration>(info);
    // Each part takes pointers to those made before it, so this order is required.
    dispatcher_ = std::make_unique<btCollisionDispatcher>(collisionConfiguration_.get());
    broadphase_ = std::make_unique<btDbvtBroadphase>();
    solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
    world_ = std::make_unique<btDiscreteDynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(),
                                                       collisionConfiguration_.get());
    world_->setGravity(btVector3(0.0f, -9.8f, 0.0f));
}

PhysicsWorld::~PhysicsWorld() {
    // Taken out first, while world_ still exists to remove its body from.
    removeHeightField();
    // Components without a body point to this world too: every attached one is let go, so
    // none can reach the freed world later.
    if (attachedRigidBodies_ > 0) {
        // The count test keeps the scene from being touched once it may be gone; the world_ check
        // leaves components of other worlds alone.
        scene_.view<RigidBody>().each([this](EntityId, RigidBody& body) {
            if (body.world_ == this)
                body.detach();
        });
    }
}

void PhysicsWorld::removeHeightField() {
    if (!heightField_)
        return;
    // The world holds a raw pointer to the body, so the body must leave the world before it is
    // freed.
    world_->removeRigidBody(heightField_->body.get());
    heightField_.reset();
}

bool PhysicsWorld::createHeightField(int columns, int rows, std::span<const float> heightSamples, int lowestHeight,
                                     int highestHeight) {
    if (columns < 2 || rows < 2) {
        ILX_ERROR("PhysicsWorld::createHeightField: {} x {} samples; at least 2 x 2 are needed", columns, rows);
        return false;
    }
    // A 64-bit product, because 65536 × 65536 would overflow int.
    const std::int64_t count = std::int64_t(columns) * rows;
    // Both factors are at least 2, so the cast to unsigned cannot change the value.
    if (std::uint64_t(count) != heightSamples.size()) {
        ILX_ERROR("PhysicsWorld::createHeightField: {} x {} needs {} samples, got {}", columns, rows, count,
                  heightSamples.size());
        return false;
    }
    if (lowestHeight > highestHeight) {
        ILX_ERROR("PhysicsWorld::createHeightField: lowest height {} is above highest height {}", lowestHeight,
                  highestHeight);
        return false;
    }
    // Every sample is checked before anything is built, so bad input leaves the world unchanged.
    for (std::size_t i = 0; i < heightSamples.size(); ++i) {
        const float h = heightSamples[i];
        // Bullet bounds the field by [lowest, highest]; a ray would pass through a sample
        // outside that range, and a NaN would poison the shape.
        if (!std::isfinite(h) || h < float(lowestHeight) || h > float(highestHeight)) {
            ILX_ERROR("PhysicsWorld::createHeightField: sample {} is {}, outside [{}, {}]", i, h, lowestHeight,
                      highestHeight);
            return false;
        }
    }

    auto field = std::make_unique<HeightField>();
    // The shape keeps a pointer to this buffer, so the buffer must not be resized while the field
    // lives.
    field->samples.assign(heightSamples.begin(), heightSamples.end());
    field->shape = std::make_unique<btHeightfieldTerrainShape>(columns, rows, field->samples.data(),
                                                               btScalar(lowestHeight), btScalar(highestHeight),
                                                               upAxisY, /*flipQuadEdges=*/false);
    // Unit scaling: one world unit between neighbouring samples.
    field->shape->setLocalScaling(btVector3(1.0f, 1.0f, 1.0f));
    field->motionState = std::make_unique<btDefaultMotionState>(btTransform::getIdentity());
    // Mass 0 and zero inertia make this a static body in Bullet.
    btRigidBody::btRigidBodyConstructionInfo info(0.0f, field->motionState.get(), field->shape.get(),
                                                  btVector3(0.0f, 0.0f, 0.0f));
    field->body = std::make_unique<btRigidBody>(info);

    // The old field leaves only now, after the new one is fully built.
    removeHeightField();
    world_->addRigidBody(field->body.get());
    heightField_ = std::move(field);
    return true;
}

std::optional<RayHit> PhysicsWorld::rayTest(const glm::vec3& fromWorld, const glm::vec3& toWorld) const {
    // Equal end points are rejected as a zero-length ray.
    if (!isFinite(fromWorld) || !isFinite(toWorld) || fromWorld == toWorld)
        return std::nullopt;
    const btVector3 from(fromWorld.x, fromWorld.y, fromWorld.z);
    const btVector3 to(toWorld.x, toWorld.y, toWorld.z);
    btCollisionWorld::ClosestRayResultCallback closest(from, to);
    world_->rayTest(from, to, closest);
    if (!closest.hasHit())
        return std::nullopt;
    const btVector3& p = closest.m_hitPointWorld;
    const btVector3& n = closest.m_hitNormalWorld;
    return RayHit{glm::vec3(p.x(), p.y(), p.z()), glm::vec3(n.x(), n.y(), n.z())};
}

void PhysicsWorld::fixedStep() {
    // Bodies are moved to their entities first, so the step and later ray tests see current poses.
    scene_.view<RigidBody, Transform>().each([this](EntityId, RigidBody& body, Transform& transform) {
        if (body.world_ == this)
            body.followEntity(transform);
    });
    // At most one 1/60 s sub-step per call, so each call advances Bullet by at most 1/60 s
    // whatever fixedStepS_ is.
    world_->stepSimulation(fixedStepS_, 1, subStepS);
}

} // namespace ilx
