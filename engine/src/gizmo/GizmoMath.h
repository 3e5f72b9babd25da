#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <optional>
#include <vector>

namespace ilx::gizmo {

// A rectangle of the display in pixels, y down (the UI's convention).
struct Viewport {
    glm::vec2 origin{0.0f}; // top-left corner
    glm::vec2 size{0.0f};   // width, height
};

// A world ray: origin and unit direction.
struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};
};

struct ScreenSegment {
    glm::vec2 a{0.0f}; // pixels
    glm::vec2 b{0.0f};
};

// Points closer to the camera plane than this (clip w) count as behind the camera.
inline constexpr float kNearClipW = 1e-4f;
// An axis within this angle of the viewing direction (or a ring edge-on within it) is dropped:
// its projection is too short to aim at or its drag too steep to follow.
inline constexpr float kDegenerateAngleDeg = 5.0f;

// The pixel of a world point; nothing when it lies behind the camera or the result is not
// finite.
std::optional<glm::vec2> worldToScreen(const glm::mat4& viewProjection, const glm::vec3& world, const Viewport& viewport);

// The segment a → b cut at the camera's near side (clip w ≥ kNearClipW) and projected;
// nothing when all of it lies behind the camera.
std::optional<ScreenSegment> projectSegment(const glm::mat4& viewProjection, const glm::vec3& a, const glm::vec3& b,
                                            const Viewport& viewport);

// The ray through a pixel: from the camera through the pixel on the near plane. Nothing for
// an empty viewport, a singular matrix or a non-finite result.
std::optional<Ray> screenRay(const glm::mat4& view, const glm::mat4& projection, const glm::vec2& pixel, const Viewport& viewport);

// Distance in pixels from p to the segment.
float distanceToSegment(const glm::vec2& p, const ScreenSegment& segment);

// The parameter t of the point origin + t·axis (axis unit) nearest to the ray; nothing when
// the ray runs parallel to the axis within kDegenerateAngleDeg.
std::optional<float> closestAxisParameter(const Ray& ray, const glm::vec3& origin, const glm::vec3& axis);

// Where the ray meets the plane through `point` with unit `normal`; nothing when it runs
// within kDegenerateAngleDeg of the plane (edge-on) or meets it behind its origin.
std::optional<glm::vec3> intersectPlane(const Ray& ray, const glm::vec3& point, const glm::vec3& normal);

// Signed angle (radians) turning `from` into `to` about `axis` (all three in one plane's
// frame; from and to need not be unit). 0 when either is too short.
float signedAngleAbout(const glm::vec3& from, const glm::vec3& to, const glm::vec3& axis);

// Lines of a square grid of 1 m cells in the model's XZ plane, from −size to size on both
// axes, projected (each cut at the near side of the camera); lines wholly behind the camera
// are left out. Every coordinate is finite.
std::vector<ScreenSegment> gridSegments(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& model, float size,
                                        const Viewport& viewport);

// The view of a camera that looks at `pivot` from `distance` along `fromDirection` (unit,
// pointing from the pivot to the camera), with up (0, 1, 0), or (0, 0, ∓1) when looking
// straight down or up.
glm::mat4 viewLookingAlong(const glm::vec3& pivot, const glm::vec3& fromDirection, float distance);

} // namespace ilx::gizmo
