#pragma once

#include <glm/vec3.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class btBroadphaseInterface;
class btCollisionDispatcher;
class btDefaultCollisionConfiguration;
class btDefaultMotionState;
class btDiscreteDynamicsWorld;
class btHeightfieldTerrainShape;
class btRigidBody;
class btSequentialImpulseConstraintSolver;

namespace ilx {

class Scene;

// Where a ray meets the 3D world.
struct RayHit {
    glm::vec3 point{0.0f};  // world, metres
    glm::vec3 normal{0.0f}; // world, unit
};

// The 3D physics world: a height field and the bodies of ilx::RigidBody components, which
// follow their entities. It answers ray tests (picking); nothing moves by forces.
class PhysicsWorld {
public:
    // A non-finite or negative fixed step is replaced by 0 (bodies are placed, time stands).
    PhysicsWorld(float fixedStepS, Scene& scene);
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;
    // Detaches the rigid bodies of the scene's components first, so that removing those
    // components later touches nothing of this world.
    ~PhysicsWorld();

    // Replaces the height field: `columns` × `rows` samples (row by row, x fastest), with
    // every sample finite and within [lowestHeight, highestHeight]. The world keeps its own
    // copy of the samples. The field is centred on the origin in x and z and, as Bullet lays
    // height fields out, in height: a sample h stands at world height
    // h − (lowestHeight + highestHeight) / 2. Bad input: an error, false, old field kept.
    bool createHeightField(int columns, int rows, std::span<const float> heightSamples, int lowestHeight,
                           int highestHeight);
    bool hasHeightField() const { return heightField_ != nullptr; }

    // The closest hit on the segment from → to; nothing for a miss, a zero-length or a
    // non-finite segment.
    std::optional<RayHit> rayTest(const glm::vec3& fromWorld, const glm::vec3& toWorld) const;

    // Places every rigid body at its entity's world pose (a non-finite pose leaves the body
    // where it is), then steps the simulation by the fixed step (at most one 1/60 s sub-step).
    void fixedStep();

    float getFixedStepS() const { return fixedStepS_; }
    Scene& getScene() const { return scene_; }
    btDiscreteDynamicsWorld& dynamicsWorld() const { return *world_; }

private:
    friend class RigidBody;

    struct HeightField {
        std::vector<float> samples; // the shape reads these in place
        std::unique_ptr<btHeightfieldTerrainShape> shape;
        std::unique_ptr<btDefaultMotionState> motionState;
        std::unique_ptr<btRigidBody> body;
    };
    void removeHeightField();

    float fixedStepS_;
    Scene& scene_;
    std::unique_ptr<btDefaultCollisionConfiguration> collisionConfiguration_;
    std::unique_ptr<btCollisionDispatcher> dispatcher_;
    std::unique_ptr<btBroadphaseInterface> broadphase_;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
    std::unique_ptr<btDiscreteDynamicsWorld> world_;
    std::unique_ptr<HeightField> heightField_;
    // Rigid body components whose world this is, with a body or not. They all live in the
    // scene's storage and leave through their removal hook when the scene goes, so a count
    // above zero means the scene is still alive.
    std::size_t attachedRigidBodies_ = 0;
};

} // namespace ilx
