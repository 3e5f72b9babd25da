/*
 * Turns a press in the 3D view into a selection change: the cursor's screen ray is cast against
 * the 3D world, and the hit's x and z become the point of the 2D collider query.
 */
#include "editor/EditorPicking.h"

#include "engine/src/gizmo/GizmoMath.h"
#include "engine/src/scene/PhysicsWorld.h"
#include "engine/src/scene/PhysicsWorld2D.h"

namespace oru {

PickResult pickEntity(const PickRequest& request, const ilx::PhysicsWorld& world3d, const ilx::PhysicsWorld2D& world2d) {
    if (request.onGizmoHandle) return {};
    const ilx::gizmo::Viewport viewport{glm::vec2(0.0f), request.framebufferPx};
    const auto ray = ilx::gizmo::screenRay(request.view, request.projection, request.cursorPx, viewport);
    if (!ray) return {};
    const auto hit = world3d.rayTest(ray->origin, ray->origin + ray->direction * kPickRayLengthM);
    if (!hit) return {};
    const std::vector<ilx::Entity> found = world2d.queryOverlap(glm::vec2(hit->point.x, hit->point.z), kPickRadiusM);
    if (found.empty()) return {PickOutcome::Cleared, {}};
    // With several colliders in range, the first one the query returns wins.
    return {PickOutcome::Selected, found.front()};
}

} // namespace oru
