/*
 * Manages a collider's single Box2D circle body and its place in a PhysicsWorld2D. The constructor
 * keeps the world only when it belongs to the owner's scene, and then increments the world's
 * attachedColliders_ count. detach undoes both and runs from the removal hook and from the
 * destructor; because it nulls world_, only its first call has any effect. createCircle checks its
 * inputs and the world's lock state before destroying any old body. It then builds a dynamic body
 * at the entity's current plane pose, with one circle fixture whose user data carries the entity
 * id.
 */
#include "engine/src/scene/Collider2D.h"

#include "engine/src/core/Log.h"
#include "engine/src/scene/PhysicsWorld2D.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <box2d/b2_body.h>
#include <box2d/b2_circle_shape.h>
#include <box2d/b2_fixture.h>
#include <box2d/b2_world.h>

#include <cmath>

namespace ilx {

Collider2D::Collider2D(Entity owner, PhysicsWorld2D* world) : Component(owner), world_(world) {
    // Scenes are compared by address; a world of another scene is dropped, so from here on the
    // collider behaves exactly as with a null world.
    if (world_ && &world_->getScene() != owner.getScene()) {
        ILX_ERROR("Collider2D: the 2D world of {} belongs to another scene; the collider stays out of it",
                  owner.getName());
        world_ = nullptr;
    }
    // Counted only when the world is kept; detach decrements it once and then nulls world_, so the
    // count never drops twice.
    if (world_)
        ++world_->attachedColliders_;
}

Collider2D::Collider2D(Collider2D&& other) noexcept
    : Component(other), beginContactCallbacks(std::move(other.beginContactCallbacks)),
      endContactCallbacks(std::move(other.endContactCallbacks)), world_(other.world_), body_(other.body_) {
    // The source keeps no world and no body, so its destructor's detach neither destroys the
    // transferred body nor decrements the count again.
    other.world_ = nullptr;
    other.body_ = nullptr;
}

Collider2D::~Collider2D() {
    detach();
}

bool Collider2D::createCircle(float radiusM, std::uint16_t categoryBits, std::uint16_t maskBits, std::int16_t groupIndex) {
    if (!world_) {
        ILX_ERROR("Collider2D::createCircle: {} has no 2D world", entity.getName());
        return false;
    }
    // Negated conjunction so NaN, which fails every comparison, is rejected along with infinities,
    // zero and negative radii.
    if (!(std::isfinite(radiusM) && radiusM > 0.0f)) {
        ILX_ERROR("Collider2D::createCircle: radius {} m of {} is not finite and positive", radiusM, entity.getName());
        return false;
    }
    b2World& world = world_->world();
    // The check comes before destroyBody, so a refusal during a step leaves the old body
    // untouched.
    if (world.IsLocked()) {
        ILX_ERROR("Collider2D::createCircle: the 2D world of {} is stepping; no body created", entity.getName());
        return false;
    }
    // Reached only after every check has passed; the previous body, if any, is replaced rather
    // than kept alongside.
    destroyBody();

    b2BodyDef bodyDef;
    bodyDef.type = b2_dynamicBody;
    bodyDef.awake = true;
    bodyDef.allowSleep = true;
    bodyDef.fixedRotation = false;
    bodyDef.gravityScale = 1.0f;
    // Where the entity is now rather than the origin: a query before the next fixed step
    // must not find the entity at a place it never was.
    b2Vec2 planePosition(0.0f, 0.0f);
    float planeAngleRad = 0.0f;
    Transform* transform = entity.getComponent<Transform>();
    // Without a Transform, or when planePose fails, the body starts at the 2D origin with angle 0;
    // both outputs are reset rather than relying on what planePose left in them.
    if (!transform || !PhysicsWorld2D::planePose(*transform, planePosition, planeAngleRad)) {
        planePosition.SetZero();
        planeAngleRad = 0.0f;
    }
    bodyDef.position = planePosition;
    bodyDef.angle = planeAngleRad;
    body_ = world.CreateBody(&bodyDef);

    b2CircleShape circle;
    circle.m_radius = radiusM;
    circle.m_p.SetZero();
    b2FixtureDef fixtureDef;
    fixtureDef.shape = &circle;
    fixtureDef.friction = 0.2f;
    fixtureDef.restitution = 0.0f;
    fixtureDef.restitutionThreshold = 1.0f;
    fixtureDef.density = 0.0f;
    fixtureDef.isSensor = false;
    fixtureDef.filter.categoryBits = categoryBits;
    fixtureDef.filter.maskBits = maskBits;
    fixtureDef.filter.groupIndex = groupIndex;
    // The entity id itself; 0 is a real entity, so there is no "no entity" value to test.
    fixtureDef.userData.pointer = entity_id::toInteger(entity.getId());
    body_->CreateFixture(&fixtureDef);
    return true;
}

void Collider2D::destroyBody() {
    // Destruction goes through PhysicsWorld2D rather than the b2World directly; the pointer is
    // cleared in every case.
    if (body_ && world_)
        world_->destroyBody(body_);
    body_ = nullptr;
}

void Collider2D::detach() {
    if (!world_)
        return;
    destroyBody();
    // Matches the single increment made in the constructor.
    --world_->attachedColliders_;
    world_ = nullptr;
}

// Lets the world go while the scene still holds the component; the destructor's later detach then
// finds no world and returns.
void Collider2D::_onRemoved() {
    detach();
}

} // namespace ilx
