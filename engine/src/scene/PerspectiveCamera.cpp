/*
 * Builds a right-handed perspective projection and a view from the entity's Transform, keeping
 * projection, view, their product and the frustum in step. setPerspective changes only the
 * projection; the product and frustum are refreshed by update, which setView also calls.
 */
#include "engine/src/scene/PerspectiveCamera.h"

#include "engine/src/scene/Transform.h"

#include <glm/ext/matrix_transform.hpp>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include <cmath>

namespace ilx {
namespace {

// True only if all 16 entries are finite.
bool isFinite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r]))
                return false;
    return true;
}

} // namespace

PerspectiveCamera::PerspectiveCamera(Entity owner) : Component(owner) {
    setPerspective(fovDeg_, aspect_, nearM_, farM_);
    // The view is still identity here, so the view-projection equals the projection.
    viewProjection_ = projection_ * view_;
    frustum_ = Frustum::fromViewProjection(viewProjection_);
}

bool PerspectiveCamera::setPerspective(float fovDeg, float aspect, float nearM, float farM) {
    // A zero-height framebuffer makes aspect NaN or infinite; a camera must keep its last
    // good projection rather than fill the renderer with NaNs.
    if (!(std::isfinite(aspect) && aspect > 0.0f && fovDeg > 0.0f && fovDeg < 180.0f && nearM > 0.0f &&
          nearM < farM && std::isfinite(farM)))
        return false;
    // Example: 60 degrees gives f = tan 30° ≈ 0.577, so p[1][1] ≈ 1.732, and aspect 1.33 gives
    // p[0][0] ≈ 1.302.
    const float f = std::tan(glm::radians(fovDeg) * 0.5f);
    glm::mat4 p(0.0f);
    p[0][0] = 1.0f / (f * aspect);
    p[1][1] = 1.0f / f;
    // These two map view depth −near to −1 and −far to +1.
    p[2][2] = -(farM + nearM) / (farM - nearM);
    p[2][3] = -1.0f;
    p[3][2] = -2.0f * farM * nearM / (farM - nearM);
    fovDeg_ = fovDeg;
    aspect_ = aspect;
    nearM_ = nearM;
    farM_ = farM;
    projection_ = p;
    return true;
}

void PerspectiveCamera::update() {
    Transform* transform = entity.getComponent<Transform>();
    if (!transform)
        return;
    const glm::vec3 eye = transform->getPosition();
    view_ = glm::lookAt(eye, eye + transform->getForward(), transform->getUp());
    viewProjection_ = projection_ * view_;
    frustum_ = Frustum::fromViewProjection(viewProjection_);
}

bool PerspectiveCamera::setView(const glm::mat4& view) {
    Transform* transform = entity.getComponent<Transform>();
    if (!transform || !isFinite(view))
        return false;
    // Checked before inverting, since a singular matrix has no inverse.
    const float determinant = glm::determinant(view);
    if (determinant == 0.0f || !std::isfinite(determinant))
        return false;
    const glm::mat4 cameraToWorld = glm::inverse(view);
    if (!isFinite(cameraToWorld))
        return false;
    // The inverse's translation column is the camera's world position.
    const glm::vec3 eye(cameraToWorld[3]);
    // A view looks down its own −Z.
    const glm::vec3 viewDirection = -glm::vec3(cameraToWorld[2]);
    if (!(glm::length(viewDirection) > 0.0f))
        return false;
    transform->setPosition(eye);
    // With up fixed to (0, 1, 0), only the position and view direction carry over from `view`.
    transform->lookAt(eye + glm::normalize(viewDirection), glm::vec3(0.0f, 1.0f, 0.0f));
    update();
    return true;
}

} // namespace ilx
