/*
 * Draws a grid, an orientation cube and a move/turn manipulator into a UI draw list, and turns
 * pointer input into new view or model matrices. Each frame starts with beginFrame, or with
 * beginUiFrame, which fills beginFrame from the UI's input. beginFrame stores the draw list,
 * viewport and pointer that drawGrid, viewCube and manipulate then read. viewCube and manipulate
 * share the hover flags reported by isOver. A drag started in manipulate lasts across frames in
 * active_ and the drag-start fields, and every later frame works from the frame stored at the grab
 * rather than the model's current pose. All projection, picking and ray work goes through the
 * GizmoMath functions.
 */
#include "engine/src/gizmo/Gizmo.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/matrix.hpp>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace ilx::gizmo {
namespace {

// The rotate ring is drawn as this many straight projected segments.
constexpr int kRingSegments = 48;
// Ring radius as a fraction of the arrow length, so the ring sits inside the arrow tips: with a 2
// m arrow the ring radius is 1.6 m.
constexpr float kRingRadiusFraction = 0.8f;
constexpr float kLineThicknessPx = 3.0f;

ImVec2 im(const glm::vec2& v) { return ImVec2(v.x, v.y); }

// True only if all 16 entries (glm indexes column, then row) are finite; a matrix failing this is
// neither drawn from nor written back.
bool finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// The z component of the 3D cross product: positive when b turns counter-clockwise from a in y-up
// axes.
float cross2(const glm::vec2& a, const glm::vec2& b) { return a.x * b.y - a.y * b.x; }

// Inside a convex polygon given in either winding.
bool insideConvex(const glm::vec2& p, const std::array<glm::vec2, 4>& corners) {
    // A point on an edge gives side 0 and sets neither flag, so it counts as inside; the point is
    // outside only when it is left of one edge and right of another.
    bool anyPositive = false, anyNegative = false;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const float side = cross2(corners[(i + 1) % corners.size()] - corners[i], p - corners[i]);
        anyPositive |= side > 0.0f;
        anyNegative |= side < 0.0f;
    }
    return !(anyPositive && anyNegative);
}

// Red, green and blue for X, Y and Z, indexed by axis for both cube faces and manipulator handles;
// kHighlight replaces them on the hovered or dragged element.
const ImU32 kAxisColours[3] = {IM_COL32(220, 50, 50, 255), IM_COL32(60, 200, 60, 255), IM_COL32(60, 100, 230, 255)};
const ImU32 kHighlight = IM_COL32(255, 220, 0, 255);

} // namespace

// Hover flags start each frame cleared, except that a drag in progress keeps its handle marked, so
// isOver stays true before manipulate runs.
void Gizmo::beginFrame(ImDrawList* drawList, const Viewport& viewport, const PointerState& pointer) {
    drawList_ = drawList;
    viewport_ = viewport;
    pointer_ = pointer;
    overCube_ = false;
    overHandle_ = active_;
}

void Gizmo::beginUiFrame() {
    const ImGuiIO& io = ImGui::GetIO();
    PointerState pointer;
    pointer.position = glm::vec2(io.MousePos.x, io.MousePos.y);
    pointer.down = io.MouseDown[0];
    pointer.pressed = io.MouseClicked[0];
    // Repeat is off, so holding Escape cancels only once.
    pointer.cancel = ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    beginFrame(ImGui::GetBackgroundDrawList(), Viewport{glm::vec2(0.0f), glm::vec2(io.DisplaySize.x, io.DisplaySize.y)}, pointer);
}

void Gizmo::drawGrid(const glm::mat4& view, const glm::mat4& projection, const glm::mat4& model, float size) {
    // Without a draw list nothing is drawn; the grid has no interaction.
    if (!drawList_) return;
    // Blue, not grey: the grid lies on the floor tiles' grey seams and must stay visible there.
    for (const ScreenSegment& segment : gridSegments(view, projection, model, size, viewport_))
        drawList_->AddLine(im(segment.a), im(segment.b), IM_COL32(70, 130, 230, 200), 1.0f);
}

bool Gizmo::viewCube(glm::mat4& view, float pivotDistance, const glm::vec2& corner, float sidePx) {
    // Written as !(sidePx > 0) so that a NaN size is refused too.
    if (!finite(view) || !(sidePx > 0.0f)) return false;
    // Only the rotation part of the view is kept, so the cube turns with the camera but never
    // moves.
    const glm::mat3 worldToCamera(view);
    const glm::vec2 centre = corner + glm::vec2(sidePx * 0.5f);
    // Face corners reach sqrt(3) ≈ 1.73 units from the centre, so 0.27 keeps them inside the
    // square: with sidePx 100, 1.73 × 27 ≈ 47 px against a 50 px half-side.
    const float scalePx = sidePx * 0.27f;
    const auto toScreen = [&](const glm::vec3& world) {
        const glm::vec3 c = worldToCamera * world;
        // Camera y points up but screen y points down, hence the sign flip.
        return centre + glm::vec2(c.x, -c.y) * scalePx;
    };

    struct Face {
        glm::vec3 normal;
        int axis;
        const char* label;
        float facing; // camera-space z of the normal: > 0 faces the camera
        std::array<glm::vec2, 4> corners;
    };
    std::vector<Face> faces;
    const char* const labels[6] = {"X", "-X", "Y", "-Y", "Z", "-Z"};
    // Faces come in the order +X, −X, +Y, −Y, +Z, −Z: i / 2 is the axis and an odd i is the
    // negative side.
    for (int i = 0; i < 6; ++i) {
        const int axis = i / 2;
        glm::vec3 normal(0.0f);
        normal[axis] = i % 2 ? -1.0f : 1.0f;
        const float facing = (worldToCamera * normal).z;
        // Opposite faces have opposite facing, so at most three faces survive; faces seen nearly
        // edge-on (facing ≤ 0.05) are dropped as well.
        if (facing <= 0.05f) continue;
        // u and v are the other two axes in cyclic order; the corners normal ± u ± v lie on a cube
        // of half-size 1.
        glm::vec3 u(0.0f), v(0.0f);
        u[(axis + 1) % 3] = 1.0f;
        v[(axis + 2) % 3] = 1.0f;
        faces.push_back({normal, axis, labels[i], facing,
                         {toScreen(normal - u - v), toScreen(normal + u - v), toScreen(normal + u + v), toScreen(normal - u + v)}});
    }
    // Back to front, so the nearest face is drawn last and wins the pointer.
    std::sort(faces.begin(), faces.end(), [](const Face& a, const Face& b) { return a.facing < b.facing; });
    // The last face containing the pointer wins, which after the sort is the one facing the camera
    // most.
    const Face* hovered = nullptr;
    for (const Face& face : faces)
        if (insideConvex(pointer_.position, face.corners)) hovered = &face;
    // During a manipulator drag the cube does not count as hovered and ignores presses, though the
    // face under the pointer is still drawn highlighted.
    overCube_ = hovered != nullptr && active_ == Handle::None;

    if (drawList_) {
        for (const Face& face : faces) {
            const ImU32 colour = &face == hovered ? kHighlight : kAxisColours[face.axis];
            drawList_->AddQuadFilled(im(face.corners[0]), im(face.corners[1]), im(face.corners[2]), im(face.corners[3]), colour);
            drawList_->AddQuad(im(face.corners[0]), im(face.corners[1]), im(face.corners[2]), im(face.corners[3]),
                               IM_COL32(20, 20, 20, 255), 1.0f);
            const glm::vec2 middle = (face.corners[0] + face.corners[2]) * 0.5f;
            // Text is measured and drawn only while a UI context exists, so the cube also runs
            // without one.
            const ImVec2 textSize = ImGui::GetCurrentContext() ? ImGui::CalcTextSize(face.label) : ImVec2(0, 0);
            if (ImGui::GetCurrentContext())
                drawList_->AddText(ImVec2(middle.x - textSize.x * 0.5f, middle.y - textSize.y * 0.5f), IM_COL32_WHITE, face.label);
        }
    }
    if (!overCube_ || !pointer_.pressed) return false;

    // The camera position and its forward direction (camera-space −Z) come from the inverse view.
    const glm::mat4 cameraToWorld = glm::inverse(view);
    const glm::vec3 cameraPosition(cameraToWorld[3]);
    const glm::vec3 forward = -glm::normalize(glm::vec3(cameraToWorld[2]));
    // The pivot is a point in front of the camera; a non-positive or non-finite distance falls
    // back to 1 m.
    const float distance = std::isfinite(pivotDistance) && pivotDistance > 0.0f ? pivotDistance : 1.0f;
    // The new camera sits at the same distance from the pivot, out along the clicked face's normal
    // and looking back at it: clicking X puts the camera on the +X side, looking towards −X.
    const glm::mat4 turned = viewLookingAlong(cameraPosition + forward * distance, hovered->normal, distance);
    // A non-finite result leaves the view unchanged and reports no turn.
    if (!finite(turned)) return false;
    view = turned;
    return true;
}

bool Gizmo::manipulate(const glm::mat4& view, const glm::mat4& projection, unsigned operations, glm::mat4& model) {
    bool changed = false;
    // Maps AxisX, AxisY and AxisZ to 0, 1 and 2, which relies on their order in Handle.
    const auto axisOf = [](Handle handle) { return static_cast<int>(handle) - static_cast<int>(Handle::AxisX); };

    // The drag in progress, against the frame the model had when it was grabbed.
    if (active_ != Handle::None) {
        // Escape restores the model from the grab; changed is true only if that differs from what
        // the caller holds.
        if (pointer_.cancel) {
            changed = model != dragStartModel_;
            model = dragStartModel_;
            endDrag();
        } else if (!pointer_.down) {
            // Release ends the drag and keeps the model as it was last moved.
            endDrag();
        } else if (const auto ray = screenRay(view, projection, pointer_.position, viewport_)) {
            std::optional<glm::mat4> moved;
            // Ring drag: the angle swept about the grab-time Y axis rotates the grab-time
            // orientation, and the model is rebuilt from the grab-time origin and scale, so frames
            // don't pile up error.
            if (active_ == Handle::RingY) {
                const glm::vec3 axis = dragFrame_.axes[1];
                if (const auto hit = intersectPlane(*ray, dragFrame_.origin, axis)) {
                    const float angle = signedAngleAbout(dragStartVector_, *hit - dragFrame_.origin, axis);
                    const glm::quat startRotation = glm::quat_cast(glm::mat3(dragFrame_.axes[0], dragFrame_.axes[1], dragFrame_.axes[2]));
                    const glm::quat rotation = glm::normalize(glm::angleAxis(angle, axis) * startRotation);
                    moved = glm::translate(glm::mat4(1.0f), dragFrame_.origin) * glm::mat4_cast(rotation) *
                            glm::scale(glm::mat4(1.0f), dragFrame_.scale);
                }
            } else {
                // Axis drag: the change in axis parameter since the grab becomes a world
                // translation of the grab-time model. For example, grabbed at t = 3 and now at t =
                // 4.5, the model moves 1.5 m along that axis.
                const glm::vec3 axis = dragFrame_.axes[static_cast<std::size_t>(axisOf(active_))];
                if (const auto t = closestAxisParameter(*ray, dragFrame_.origin, axis))
                    moved = glm::translate(glm::mat4(1.0f), axis * (*t - dragStartParameter_)) * dragStartModel_;
            }
            // Only a finite, actually different matrix is written, so changed stays false when the
            // pointer did not move the handle.
            if (moved && finite(*moved) && *moved != model) {
                model = *moved;
                changed = true;
            }
        }
    }

    // The handles at the model's current pose.
    if (!finite(model) || !finite(view) || !finite(projection)) return changed;
    const glm::mat4 viewProjection = projection * view;
    // Each model column splits into a unit axis and its length as scale; a zero-length column
    // falls back to the world axis.
    Frame frame;
    frame.origin = glm::vec3(model[3]);
    for (int i = 0; i < 3; ++i) {
        const glm::vec3 column(model[i]);
        const float length = glm::length(column);
        frame.scale[i] = length;
        glm::vec3 unit(0.0f);
        unit[i] = 1.0f;
        frame.axes[static_cast<std::size_t>(i)] = length > 1e-6f ? column / length : unit;
    }
    const auto originPx = worldToScreen(viewProjection, frame.origin, viewport_);
    const float depth = (viewProjection * glm::vec4(frame.origin, 1.0f)).w;
    // With the origin behind the camera or a degenerate projection, nothing is drawn or hovered;
    // the drag above has still been applied.
    if (!originPx || !(depth > 0.0f) || !(viewport_.size.y > 0.0f) || !(std::abs(projection[1][1]) > 0.0f)) return changed;
    // World length spanning kHandleLengthPx at the origin's depth, keeping arrows a constant pixel
    // size: with projection[1][1] = 1, a 900 px tall viewport and depth 10, it is 90 × 2 × 10 /
    // 900 = 2 m.
    frame.lengthM = kHandleLengthPx * 2.0f * depth / (std::abs(projection[1][1]) * viewport_.size.y);
    const glm::vec3 cameraPosition(glm::inverse(view)[3]);
    const glm::vec3 toOrigin = frame.origin - cameraPosition;
    if (glm::length(toOrigin) < 1e-6f) return changed;
    const glm::vec3 viewDirection = glm::normalize(toOrigin);
    // An arrow is hidden when |cos| to the view direction is above cosLimit; the ring is hidden
    // when its Y normal's |cos| is not above sinLimit, that is, when it is seen edge-on.
    const float cosLimit = std::cos(glm::radians(kDegenerateAngleDeg));
    const float sinLimit = std::sin(glm::radians(kDegenerateAngleDeg));

    struct Drawn {
        Handle handle;
        std::vector<ScreenSegment> segments;
        ImU32 colour;
    };
    std::vector<Drawn> drawn;
    for (int i = 0; i < 3; ++i) {
        // Bits 0, 1 and 2 of operations are TranslateX, Y and Z, matching axis index i.
        if (!(operations & (1u << i))) continue;
        const glm::vec3 axis = frame.axes[static_cast<std::size_t>(i)];
        if (std::abs(glm::dot(axis, viewDirection)) > cosLimit) continue;
        if (const auto segment = projectSegment(viewProjection, frame.origin, frame.origin + axis * frame.lengthM, viewport_))
            drawn.push_back({static_cast<Handle>(static_cast<int>(Handle::AxisX) + i), {*segment}, kAxisColours[i]});
    }
    if ((operations & RotateY) && std::abs(glm::dot(frame.axes[1], viewDirection)) > sinLimit) {
        Drawn ring{Handle::RingY, {}, kAxisColours[1]};
        const float radius = frame.lengthM * kRingRadiusFraction;
        const auto pointAt = [&](int k) {
            // Points k and k + 1 bound one segment in the model's XZ plane; k = kRingSegments
            // gives 2π and closes the ring.
            const float angle = 2.0f * 3.14159265f * static_cast<float>(k) / kRingSegments;
            return frame.origin + radius * (frame.axes[0] * std::cos(angle) + frame.axes[2] * std::sin(angle));
        };
        for (int k = 0; k < kRingSegments; ++k)
            if (const auto segment = projectSegment(viewProjection, pointAt(k), pointAt(k + 1), viewport_)) ring.segments.push_back(*segment);
        // A ring cut entirely by the near plane is dropped; a partly visible ring keeps the
        // segments that survive.
        if (!ring.segments.empty()) drawn.push_back(std::move(ring));
    }

    Handle hovered = Handle::None;
    // The nearest segment strictly within kPickDistancePx wins; on a tie the earlier handle
    // (arrows before the ring) keeps it.
    float nearestPx = kPickDistancePx;
    for (const Drawn& handle : drawn)
        for (const ScreenSegment& segment : handle.segments) {
            const float distancePx = distanceToSegment(pointer_.position, segment);
            if (distancePx < nearestPx) {
                nearestPx = distancePx;
                hovered = handle.handle;
            }
        }
    // While dragging, the dragged handle stays highlighted even if the pointer strays off it.
    overHandle_ = active_ != Handle::None ? active_ : hovered;

    // A press on a handle grabs it, if the pointer's ray can follow that handle.
    if (active_ == Handle::None && pointer_.pressed && hovered != Handle::None) {
        // A press grabs only when the ray meets the handle's plane or line at a usable angle;
        // otherwise active_ stays None and the press does nothing.
        if (const auto ray = screenRay(view, projection, pointer_.position, viewport_)) {
            if (hovered == Handle::RingY) {
                if (const auto hit = intersectPlane(*ray, frame.origin, frame.axes[1])) {
                    // The grab point relative to the origin is the zero angle for signedAngleAbout
                    // during the drag.
                    dragStartVector_ = *hit - frame.origin;
                    active_ = hovered;
                }
            } else if (const auto t = closestAxisParameter(*ray, frame.origin, frame.axes[static_cast<std::size_t>(axisOf(hovered))])) {
                dragStartParameter_ = *t;
                active_ = hovered;
            }
            // The model and frame at the grab are kept, so every later frame of the drag, and
            // Escape, works from them.
            if (active_ != Handle::None) {
                dragStartModel_ = model;
                dragFrame_ = frame;
            }
        }
    }

    if (drawList_) {
        for (const Drawn& handle : drawn) {
            const ImU32 colour = handle.handle == overHandle_ ? kHighlight : handle.colour;
            for (const ScreenSegment& segment : handle.segments) drawList_->AddLine(im(segment.a), im(segment.b), colour, kLineThicknessPx);
            if (handle.handle != Handle::RingY) {
                // Arrows always hold exactly one segment, so front is their shaft from origin to
                // tip.
                const ScreenSegment& shaft = handle.segments.front();
                const glm::vec2 along = shaft.b - shaft.a;
                const float length = glm::length(along);
                // Arrowhead: a triangle whose point is 10 px past the shaft end, with a 10 px base
                // across it; it is skipped for shafts of 1 px or less.
                if (length > 1.0f) {
                    const glm::vec2 direction = along / length;
                    const glm::vec2 side(-direction.y, direction.x);
                    drawList_->AddTriangleFilled(im(shaft.b + direction * 10.0f), im(shaft.b + side * 5.0f), im(shaft.b - side * 5.0f), colour);
                }
            }
        }
        drawList_->AddCircleFilled(im(*originPx), 4.0f, IM_COL32(240, 240, 240, 255));
    }
    return changed;
}

// Clears the drag and its highlight; the drag-start fields stay as they are until the next grab
// overwrites them.
void Gizmo::endDrag() {
    active_ = Handle::None;
    overHandle_ = Handle::None;
}

} // namespace ilx::gizmo
