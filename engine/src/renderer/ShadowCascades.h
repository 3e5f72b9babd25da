#pragma once

#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/scene/BoundingBox.h"

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <array>

namespace ilx {

// The cascades of one frame for one directional light.
struct ShadowCascades {
    std::array<glm::mat4, numShadowCascades> viewProjection{}; // world to light clip space
    std::array<float, numShadowCascades> splitDepths{};        // far edge, view-space metres
    std::array<float, numShadowCascades> texelWorldSize{};     // metres per texel
    std::array<float, numShadowCascades> depthPerMeter{};      // window depth per metre along the light
};

// Far edges of the cascades between near and far: λ·(logarithmic) + (1 − λ)·(uniform) split.
std::array<float, numShadowCascades> cascadeSplitDepths(float nearM, float farM, float lambda = 0.94f);

// Stable cascades: each covers the bounding sphere of its slice of the view frustum (so its
// size does not change as the camera turns) and moves in whole shadow-map texels. Depth spans
// the sphere and, when `sceneBounds` is a finite non-empty box, the whole scene along the
// light, so casters outside the view still cast. A light straight up or down gets another up
// axis. `lightDirection` need not be unit; a zero one counts as straight down.
ShadowCascades buildShadowCascades(const glm::mat4& cameraView, float fovYDeg, float aspect, float nearM, float farM,
                                   const glm::vec3& lightDirection, const BoundingBox& sceneBounds,
                                   std::uint32_t shadowMapSize, float lambda = 0.94f);

} // namespace ilx
