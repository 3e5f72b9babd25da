#pragma once

#include "engine/src/app/Input.h"

namespace ilx {

class Transform;

struct FlyCameraSpeeds {
    float rotateSpeed = 10.0f; // degrees per pixel of mouse motion per second
    float moveSpeed = 3.0f;    // metres per second
    float panSpeed = 50.0f;
};

// Key codes of the windowing library that move the camera.
inline constexpr int kKeyA = 65, kKeyD = 68, kKeyE = 69, kKeyQ = 81, kKeyS = 83, kKeyW = 87;
inline constexpr int kMouseButtonRight = 1, kMouseButtonMiddle = 2;

// The editor's camera controller: W/S along the forward axis, A/D along the X axis, E/Q along
// the up axis (move speed × dt); with the right button held the mouse turns the camera (pitch
// clamped to ±89°, no roll); otherwise with the middle button held it pans (pan speed × delta
// × dt²).
void updateFlyCamera(float dtS, const Input& input, Transform& transform, const FlyCameraSpeeds& speeds);

} // namespace ilx
