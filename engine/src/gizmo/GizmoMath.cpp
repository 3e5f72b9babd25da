/*
 * Projection and picking math for the gizmo. It turns world points and segments into viewport
 * pixels, cutting segments at the camera's near plane in clip space so that no coordinate becomes
 * infinite. It also turns a pixel back into a world ray and solves that ray against an axis line
 * or a plane. Unusable cases come back as an empty optional or zero rather than a non-finite
 * value: a point behind the camera, a degenerate matrix, or a ray grazing an axis or plane. The
 * file also builds the grid's segments and the look-at view the orientation cube switches to.
 */
#include "engine/src/gizmo/GizmoMath.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include <algorithm>
#include <cmath>

namespace ilx::gizmo {
namespace {

// The largest grid drawn, in lines per direction: a bigger size would only cost time.
constexpr int kMaxGridHalfLines = 500;

bool finite(const glm::vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Sine of the smallest angle a ray may make with a plane or axis before the solve is refused.
float sinDegenerate() { return std::sin(glm::radians(kDegenerateAngleDeg)); }

// The side of the near plane a clip-space point is on: ≥ 0 in front (GL clip space, z ≥ −w).
float nearDistance(const glm::vec4& clip) { return clip.z + clip.w; }

std::optional<glm::vec2> clipToScreen(const glm::vec4& clip, const Viewport& viewport) {
    // Points with w below kNearClipW are refused so the divide by w cannot blow up; the negated
    // form rejects NaN too.
    if (!(clip.w >= kNearClipW)) return std::nullopt;
    const glm::vec2 ndc(clip.x / clip.w, clip.y / clip.w);
    // NDC −1..1 maps onto the viewport with y flipped: NDC (0, 1) is the middle of the top edge.
    const glm::vec2 pixel(viewport.origin.x + (ndc.x * 0.5f + 0.5f) * viewport.size.x,
                          viewport.origin.y + (0.5f - ndc.y * 0.5f) * viewport.size.y);
    if (!finite(pixel)) return std::nullopt;
    return pixel;
}

} // namespace

std::optional<glm::vec2> worldToScreen(const glm::mat4& viewProjection, const glm::vec3& world, const Viewport& viewport) {
    const glm::vec4 clip = viewProjection * glm::vec4(world, 1.0f);
    // A point behind the near plane has no screen position.
    if (!(nearDistance(clip) >= 0.0f)) return std::nullopt;
    return clipToScreen(clip, viewport);
}

std::optional<ScreenSegment> projectSegment(const glm::mat4& viewProjection, const glm::vec3& a, const glm::vec3& b,
                                            const Viewport& viewport) {
    glm::vec4 clipA = viewProjection * glm::vec4(a, 1.0f);
    glm::vec4 clipB = viewProjection * glm::vec4(b, 1.0f);
    // da and db are signed near-plane distances. With da = −1 and db = 3, the cut falls 1/4 of the
    // way from A to B, where the distance is −1 + 0.25 × 4 = 0.
    const float da = nearDistance(clipA);
    const float db = nearDistance(clipB);
    // Both ends behind the near plane, or a non-finite distance, leave nothing to draw.
    if (!std::isfinite(da) || !std::isfinite(db) || (da < 0.0f && db < 0.0f)) return std::nullopt;
    // Clip-space coordinates are linear along the segment, so the cut is a plain lerp.
    if (da < 0.0f) clipA = glm::mix(clipA, clipB, da / (da - db));
    else if (db < 0.0f) clipB = glm::mix(clipB, clipA, db / (db - da));
    const auto screenA = clipToScreen(clipA, viewport);
    const auto screenB = clipToScreen(clipB, viewport);
    if (!screenA || !screenB) return std::nullopt;
    return ScreenSegment{*screenA, *screenB};
}

std::optional<Ray> screenRay(const glm::mat4& view, const glm::mat4& projection, const glm::vec2& pixel, const Viewport& viewport) {
    // An empty viewport, a non-finite pixel, or a singular view or view-projection gives no ray.
    if (!(viewport.size.x > 0.0f) || !(viewport.size.y > 0.0f) || !finite(pixel)) return std::nullopt;
    const glm::mat4 viewProjection = projection * view;
    const float determinant = glm::determinant(viewProjection);
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12f || std::abs(glm::determinant(view)) < 1e-12f)
        return std::nullopt;
    // Pixel to NDC, the inverse of clipToScreen: the viewport centre gives (0, 0).
    const float x = 2.0f * (pixel.x - viewport.origin.x) / viewport.size.x - 1.0f;
    const float y = 1.0f - 2.0f * (pixel.y - viewport.origin.y) / viewport.size.y;
    // Unprojecting at NDC z = −1 gives the near-plane point under the pixel; the ray runs from the
    // camera through it.
    const glm::vec4 nearPoint = glm::inverse(viewProjection) * glm::vec4(x, y, -1.0f, 1.0f);
    if (!(std::abs(nearPoint.w) > 0.0f)) return std::nullopt;
    const glm::vec3 cameraPosition(glm::inverse(view)[3]);
    const glm::vec3 towards = glm::vec3(nearPoint) / nearPoint.w - cameraPosition;
    const float length = glm::length(towards);
    if (!std::isfinite(length) || length < 1e-9f || !finite(cameraPosition)) return std::nullopt;
    return Ray{cameraPosition, towards / length};
}

float distanceToSegment(const glm::vec2& p, const ScreenSegment& segment) {
    const glm::vec2 ab = segment.b - segment.a;
    const float lengthSquared = glm::dot(ab, ab);
    // p is projected onto the segment and clamped to its ends, and a zero-length segment measures
    // to a. For a (0, 0), b (10, 0) and p (15, 3), t clamps from 1.5 to 1, giving √34 ≈ 5.83.
    const float t = lengthSquared > 0.0f ? std::clamp(glm::dot(p - segment.a, ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (segment.a + t * ab));
}

std::optional<float> closestAxisParameter(const Ray& ray, const glm::vec3& origin, const glm::vec3& axis) {
    // Closest points of two lines with unit directions; t is measured along axis from origin. The
    // denominator is sin² of the angle between the lines, and it is refused below the limit. A ray
    // from (0, 0, 10) aimed at (3, 0, 0) gives t = 3 on the X axis through the origin.
    const float b = glm::dot(axis, ray.direction);
    const float denominator = 1.0f - b * b;
    const float limit = sinDegenerate();
    if (!(denominator > limit * limit)) return std::nullopt;
    const glm::vec3 w0 = origin - ray.origin;
    const float d = glm::dot(axis, w0);
    const float e = glm::dot(ray.direction, w0);
    const float t = (b * e - d) / denominator;
    if (!std::isfinite(t)) return std::nullopt;
    return t;
}

std::optional<glm::vec3> intersectPlane(const Ray& ray, const glm::vec3& point, const glm::vec3& normal) {
    const float denominator = glm::dot(normal, ray.direction);
    // A ray nearly parallel to the plane is refused, and so is a hit behind the ray's origin.
    if (!(std::abs(denominator) > sinDegenerate())) return std::nullopt;
    const float t = glm::dot(point - ray.origin, normal) / denominator;
    if (!(t >= 0.0f) || !std::isfinite(t)) return std::nullopt;
    return ray.origin + t * ray.direction;
}

float signedAngleAbout(const glm::vec3& from, const glm::vec3& to, const glm::vec3& axis) {
    // Both vectors are projected onto the plane normal to axis. The result lies in −π..π, is
    // positive for a counter-clockwise turn seen from the axis tip, and is 0 when either
    // projection nearly vanishes.
    const glm::vec3 f = from - axis * glm::dot(from, axis);
    const glm::vec3 t = to - axis * glm::dot(to, axis);
    if (glm::length(f) < 1e-6f || glm::length(t) < 1e-6f) return 0.0f;
    const float angle = std::atan2(glm::dot(axis, glm::cross(f, t)), glm::dot(f, t));
    return std::isfinite(angle) ? angle : 0.0f;
}

std::vector<ScreenSegment> gridSegments(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& model, float size,
                                        const Viewport& viewport) {
    std::vector<ScreenSegment> segments;
    if (!std::isfinite(size) || size <= 0.0f) return segments;
    // One line per whole metre on each side, capped: size 2.7 gives lines at −2..2, five per
    // direction, or 10 segments (4 × 2 + 2), and a huge size stops at 500.
    const int halfLines = std::min(static_cast<int>(std::floor(size)), kMaxGridHalfLines);
    const float extent = static_cast<float>(halfLines);
    const glm::mat4 modelViewProjection = projection * view * model;
    segments.reserve(static_cast<std::size_t>(4 * halfLines + 2));
    for (int i = -halfLines; i <= halfLines; ++i) {
        const float f = static_cast<float>(i);
        for (const auto& [a, b] : {std::pair{glm::vec3(f, 0.0f, -extent), glm::vec3(f, 0.0f, extent)},
                                   std::pair{glm::vec3(-extent, 0.0f, f), glm::vec3(extent, 0.0f, f)}}) {
            // Lines wholly behind the near plane are skipped, so fewer segments than reserved may
            // come back.
            if (const auto segment = projectSegment(modelViewProjection, a, b, viewport)) segments.push_back(*segment);
        }
    }
    return segments;
}

glm::mat4 viewLookingAlong(const glm::vec3& pivot, const glm::vec3& fromDirection, float distance) {
    const glm::vec3 direction = glm::normalize(fromDirection);
    glm::vec3 up(0.0f, 1.0f, 0.0f);
    // Looking straight up or down, world Y would be parallel to the view direction and lookAt's up
    // would degenerate, so ±Z is used instead.
    if (std::abs(direction.y) > 0.999f) up = glm::vec3(0.0f, 0.0f, direction.y > 0.0f ? -1.0f : 1.0f);
    return glm::lookAt(pivot + direction * distance, pivot, up);
}

} // namespace ilx::gizmo
