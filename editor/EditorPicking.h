#pragma once

#include "engine/src/scene/Entity.h"

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

namespace ilx {
class PhysicsWorld;
class PhysicsWorld2D;
} // namespace ilx

namespace oru {

// A left-button press in the 3D view, as the picking needs it.
struct PickRequest {
    glm::vec2 cursorPx{0.0f};      // window pixels, y down, read at the press
    glm::vec2 framebufferPx{0.0f}; // width, height
    glm::mat4 view{1.0f};          // main camera
    glm::mat4 projection{1.0f};    // main camera
    bool onGizmoHandle = false;    // the view cube or the manipulator was under the pointer or
                                   // in use in the last frame: the press belongs to it
};

enum class PickOutcome {
    Unchanged, // the ray missed the ground (or no ray): the selection stays
    Cleared,   // the ground was hit, but no collider lies near the hit
    Selected,  // `entity` is the new selection
};

struct PickResult {
    PickOutcome outcome = PickOutcome::Unchanged;
    ilx::Entity entity; // valid with Selected only
};

// The radius around the ground hit within which a 2D collider is picked, metres.
inline constexpr float kPickRadiusM = 0.1f;
// The picking ray's length, metres.
inline constexpr float kPickRayLengthM = 1000.0f;

// Casts the ray from the camera through the cursor against the 3D world (the ground's height
// field) and looks for 2D colliders within kPickRadiusM of the hit on the ground plane. A
// zero-size view, a non-finite ray or a press on a gizmo handle picks nothing.
PickResult pickEntity(const PickRequest& request, const ilx::PhysicsWorld& world3d, const ilx::PhysicsWorld2D& world2d);

} // namespace oru
