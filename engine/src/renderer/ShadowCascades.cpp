/*
 * Splits the camera's depth range into cascades and fits each slice with a bounding sphere that
 * does not change as the camera rotates. Around each sphere it builds an orthographic light matrix
 * whose depth reaches over the scene box and whose origin is snapped to whole shadow-map texels.
 * cascadeSplitDepths supplies each slice's far edge, and each slice starts where the previous one
 * ended.
 */
#include "engine/src/renderer/ShadowCascades.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>

namespace ilx {

namespace {

// Rejects empty boxes and boxes with any non-finite corner, since their corners would give an
// unusable depth range.
bool isUsableBox(const BoundingBox& box) {
    if (box.isEmpty()) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

std::array<float, numShadowCascades> cascadeSplitDepths(float nearM, float farM, float lambda) {
    std::array<float, numShadowCascades> splits{};
    // nearM must be positive; the logarithmic term raises far/near to the fraction p.
    const float ratio = farM / nearM;
    for (int i = 0; i < numShadowCascades; ++i) {
        const float p = static_cast<float>(i + 1) / numShadowCascades;
        const float logarithmic = nearM * std::pow(ratio, p);
        const float uniform = nearM + (farM - nearM) * p;
        // With near 0.1, far 100 and λ 0.94, p = 0.5 gives 0.94 × 3.16 + 0.06 × 50.05 ≈ 5.98 m.
        splits[static_cast<std::size_t>(i)] = lambda * logarithmic + (1.0f - lambda) * uniform;
    }
    // The last split is set exactly to far so that rounding in pow cannot leave the far end
    // uncovered.
    splits.back() = farM;
    return splits;
}

ShadowCascades buildShadowCascades(const glm::mat4& cameraView, float fovYDeg, float aspect, float nearM, float farM,
                                   const glm::vec3& lightDirection, const BoundingBox& sceneBounds,
                                   std::uint32_t shadowMapSize, float lambda) {
    ShadowCascades result;
    const auto splits = cascadeSplitDepths(nearM, farM, lambda);
    const glm::mat4 inverseView = glm::inverse(cameraView);
    const float tanY = std::tan(glm::radians(fovYDeg) * 0.5f);
    const float tanX = tanY * aspect;

    glm::vec3 direction = lightDirection;
    const float length = glm::length(direction);
    direction = length > 1e-6f && std::isfinite(length) ? direction / length : glm::vec3(0.0f, -1.0f, 0.0f);
    // lookAt needs an up axis that is not parallel to the light direction.
    const glm::vec3 up = std::abs(direction.y) > 0.99f ? glm::vec3(0.0f, 0.0f, 1.0f) : glm::vec3(0.0f, 1.0f, 0.0f);
    const bool useBounds = isUsableBox(sceneBounds);
    // Clamped to at least 1 so the divisions by size below never divide by zero.
    const float size = static_cast<float>(std::max<std::uint32_t>(shadowMapSize, 1));

    float sliceNear = nearM;
    for (int c = 0; c < numShadowCascades; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        const float sliceFar = splits[ci];
        // The slice's bounding sphere in view space: centred on the view axis where it is
        // closest to all eight corners.
        const float k = tanX * tanX + tanY * tanY;
        // Setting k·n² + (d − n)² equal to k·f² + (f − d)² gives d = (1 + k)(n + f)/2; with n = 1,
        // f = 5 and k = 0.2 that is 3.6, and both distances come out as √6.96. When d would pass
        // the far plane, it is capped there.
        const float centerDepth = std::min(0.5f * (sliceNear + sliceFar) * (1.0f + k), sliceFar);
        const float nearCorner = std::sqrt(k * sliceNear * sliceNear + (centerDepth - sliceNear) * (centerDepth - sliceNear));
        const float farCorner = std::sqrt(k * sliceFar * sliceFar + (sliceFar - centerDepth) * (sliceFar - centerDepth));
        float radius = std::max(nearCorner, farCorner);
        // Rounds the radius up to 1/16 m steps, so the cascade's size, and with it the texel size,
        // only changes in those steps.
        radius = std::ceil(radius * 16.0f) / 16.0f;
        const glm::vec3 center = glm::vec3(inverseView * glm::vec4(0.0f, 0.0f, -centerDepth, 1.0f));

        // Depth along the light: the sphere, widened to the scene's box.
        float nearDistance = -radius, farDistance = radius; // relative to the centre, along the light
        if (useBounds) {
            for (int corner = 0; corner < 8; ++corner) {
                const glm::vec3 p((corner & 1) ? sceneBounds.max.x : sceneBounds.min.x,
                                  (corner & 2) ? sceneBounds.max.y : sceneBounds.min.y,
                                  (corner & 4) ? sceneBounds.max.z : sceneBounds.min.z);
                const float along = glm::dot(p - center, direction);
                nearDistance = std::min(nearDistance, along);
                farDistance = std::max(farDistance, along);
            }
        }
        // The eye sits 1 m before the nearest point, and the range adds 1 m beyond the farthest,
        // hence the + 2.
        const glm::vec3 eye = center + direction * (nearDistance - 1.0f);
        const glm::mat4 lightView = glm::lookAt(eye, center, up);
        const float depthRange = farDistance - nearDistance + 2.0f;
        glm::mat4 projection = glm::ortho(-radius, radius, -radius, radius, 0.0f, depthRange);

        // Move the projection in whole texels so that the map does not crawl as the camera moves.
        const glm::mat4 viewProjection = projection * lightView;
        glm::vec4 origin = viewProjection * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
        // Clip space spans 2 units across size texels, so multiplying by half the size converts to
        // texels; rounding and then scaling back by 2/size gives the shift in clip space.
        origin *= size * 0.5f;
        const glm::vec4 rounded = glm::round(origin);
        glm::vec4 offset = (rounded - origin) * (2.0f / size);
        projection[3][0] += offset.x;
        projection[3][1] += offset.y;

        result.viewProjection[ci] = projection * lightView;
        result.splitDepths[ci] = sliceFar;
        result.texelWorldSize[ci] = 2.0f * radius / size;
        // The orthographic projection maps depthRange metres onto the full window depth range, so
        // one metre is 1/depthRange of it.
        result.depthPerMeter[ci] = 1.0f / depthRange;
        sliceNear = sliceFar;
    }
    return result;
}

} // namespace ilx
