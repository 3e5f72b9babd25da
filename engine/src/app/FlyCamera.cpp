/*
 * Moves and turns a transform from one frame's input. Held keys add offsets to a local copy of the
 * position. Then exactly one branch writes the transform, chosen by which mouse button is held;
 * the right button wins over the middle.
 */
#include "engine/src/app/FlyCamera.h"

#include "engine/src/scene/Transform.h"

#include <algorithm>

namespace ilx {

void updateFlyCamera(float dtS, const Input& input, Transform& transform, const FlyCameraSpeeds& speeds) {
    glm::vec3 position = transform.getPosition();
    const glm::vec3 forward = transform.getForward();
    const glm::vec3 right = transform.getRight();
    const glm::vec3 up = transform.getUp();
    const float step = speeds.moveSpeed * dtS;
    bool moved = false;
    // Adds `offset` only while `key` is down and marks the frame as moved. Opposite keys held
    // together cancel: W plus S leaves the position unchanged, but `moved` is still true.
    const auto move = [&](int key, const glm::vec3& offset) {
        if (!input.key(key)) return;
        position += offset;
        moved = true;
    };
    move(kKeyW, forward * step);
    move(kKeyS, -forward * step);
    move(kKeyD, -right * step);
    move(kKeyA, right * step);
    move(kKeyE, up * step);
    move(kKeyQ, -up * step);

    if (input.button(kMouseButtonRight)) {
        const glm::vec3 euler = transform.getEulerAngles();
        // Example: rotateSpeed 10, dt 0.016 s and mouse delta y 5 px add 0.8° of pitch. The clamp
        // keeps the camera from turning over the pole.
        const float pitch = std::clamp(euler.x + dtS * speeds.rotateSpeed * input.mouseDelta.y, -89.0f, 89.0f);
        const float yaw = euler.y - dtS * speeds.rotateSpeed * input.mouseDelta.x;
        if (moved) transform.setPosition(position);
        const glm::vec3 turned(pitch, yaw, 0.0f);
        // The rotation is written only when the angles changed, so holding the button with a still
        // mouse leaves it alone.
        if (turned != euler) transform.setEulerAngles(turned);
    } else if (input.button(kMouseButtonMiddle)) {
        // Example: 50 × 0.016² gives 0.0128 m of pan per pixel of mouse motion.
        const float pan = speeds.panSpeed * dtS * dtS;
        position += right * (pan * input.mouseDelta.x) + up * (pan * input.mouseDelta.y);
        transform.setPosition(position);
    } else if (moved) {
        transform.setPosition(position);
    }
}

} // namespace ilx
