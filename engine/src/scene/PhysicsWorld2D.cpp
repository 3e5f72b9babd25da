#include "engine/src/scene/PhysicsWorld2D.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MyQueryCallback.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_collision.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <cmath>

namespace ilx {
namespace {

constexpr float radPerDeg = 0.017453292f;
constexpr int velocityIterations = 1;
constexpr int positionIterations = 6;

float sanitisedStep(float fixedStepS) {
    if (std::isfinite(fixedStepS) && fixedStepS >= 0.0f)
        return fixedStepS;
    ILX_ERROR("PhysicsWorld2D: fixed step {} s is not a finite non-negative time; using 0", fixedStepS);
    return 0.0f;
}

// Box2D's default filter: fixtures of one positive group always collide; otherwise the
// category of each must be in the mask of the other. A fixture with no category or no mask
// and no positive group can therefore touch nothing.
bool canCollide(const b2Body& body) {
    for (const b2Fixture* fixture = body.GetFixtureList(); fixture; fixture = fixture->GetNext()) {
        const b2Filter& filter = fixture->GetFilterData();
        if (filter.groupIndex > 0 || (filter.categoryBits != 0 && filter.maskBits != 0))
            return true;
    }
    return false;
}

} // namespace

PhysicsWorld2D::PhysicsWorld2D(Scene& scene, float fixedStepS)
    : scene_(scene), fixedStepS_(sanitisedStep(fixedStepS)), contacts_(scene),
      world_(std::make_unique<b2World>(b2Vec2(0.0f, 0.0f))) {
    world_->SetAllowSleeping(false);
    world_->SetContinuousPhysics(true);
    world_->SetDebugDraw(&debugDraw_);
    world_->SetContactListener(&contacts_);
}

PhysicsWorld2D::~PhysicsWorld2D() {
    // Colliders without a body point to this world too: every attached one is let go, so
    // none can reach the freed world later.
    if (attachedColliders_ > 0) {
        scene_.view<Collider2D>().each([this](EntityId, Collider2D& collider) {
            if (collider.world_ == this)
                collider.detach();
        });
    }
    // Events of those destructions refer to a world that is going away.
    contacts_.discardQueued();
}

bool PhysicsWorld2D::planePose(Transform& transform, b2Vec2& position, float& angleRad) {
    const glm::vec3& p = transform.getPosition();
    const float angle = transform.getEulerAngles().y * radPerDeg;
    if (!std::isfinite(p.x) || !std::isfinite(p.z) || !std::isfinite(angle))
        return false;
    position.Set(p.x, p.z);
    angleRad = angle;
    return true;
}

void PhysicsWorld2D::fixedStep() {
    scene_.view<Collider2D, Transform>().each([this](EntityId, Collider2D& collider, Transform& transform) {
        if (collider.world_ != this || !collider.body_)
            return;
        b2Vec2 position;
        float angleRad = 0.0f;
        if (!planePose(transform, position, angleRad))
            return;
        b2Body& body = *collider.body_;
        // The bodies mirror their entities: a contact response must not carry them off.
        const b2Vec2 zero(0.0f, 0.0f);
        if (body.GetLinearVelocity() != zero || body.GetAngularVelocity() != 0.0f) {
            body.SetLinearVelocity(zero);
            body.SetAngularVelocity(0.0f);
        }
        // Re-placing a body that has not moved would still make Box2D look for new contacts.
        if (body.GetPosition() != position || body.GetAngle() != angleRad)
            body.SetTransform(position, angleRad);
        // A body that can touch nothing has nothing to solve, yet Box2D would still build and
        // solve (and time) an island for it every step. Asleep, it keeps its place in the
        // broadphase, so queries find it as before; the world itself never puts bodies to sleep.
        const bool solve = canCollide(body);
        if (body.IsAwake() != solve)
            body.SetAwake(solve);
    });

    world_->Step(fixedStepS_, velocityIterations, positionIterations);

    for (b2Body* body : destroyAfterStep_)
        world_->DestroyBody(body);
    destroyAfterStep_.clear();

    contacts_.deliver();
}

void PhysicsWorld2D::destroyBody(b2Body* body) {
    if (!body)
        return;
    if (world_->IsLocked()) {
        // Destroying a body during a step aborts inside Box2D.
        destroyAfterStep_.push_back(body);
        return;
    }
    world_->DestroyBody(body);
}

std::vector<Entity> PhysicsWorld2D::queryOverlap(const glm::vec2& centre, float radiusM, const glm::vec2& direction) const {
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radiusM) || radiusM < 0.0f)
        return {};
    const float angle =
        (std::isfinite(direction.x) && std::isfinite(direction.y)) ? std::atan2(direction.x, direction.y) : 0.0f;

    b2CircleShape circle;
    circle.m_radius = radiusM;
    circle.m_p.SetZero();
    const b2Transform queryPose(b2Vec2(centre.x, centre.y), b2Rot(angle));
    b2AABB box;
    circle.ComputeAABB(&box, queryPose, 0);

    MyQueryCallback collector(scene_);
    world_->QueryAABB(&collector, box);

    std::vector<Entity> overlapping;
    for (const Entity& entity : collector.entities) {
        // A destroyed entity keeps its body until the next fixed step; it is no longer there.
        if (entity.hasComponent<Entity::DestroyFlag>())
            continue;
        const Collider2D* collider = entity.getComponent<Collider2D>();
        if (!collider || !collider->body_)
            continue;
        const b2Fixture* fixture = collider->body_->GetFixtureList();
        if (!fixture)
            continue;
        if (b2TestOverlap(&circle, 0, fixture->GetShape(), 0, queryPose, collider->body_->GetTransform()))
            overlapping.push_back(entity);
    }
    return overlapping;
}

} // namespace ilx
