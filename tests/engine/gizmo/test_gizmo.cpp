#include "engine/src/gizmo/Gizmo.h"
#include "engine/src/gizmo/GizmoMath.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace ilx::gizmo {
namespace {

const Viewport kViewport{glm::vec2(0.0f), glm::vec2(960.0f, 540.0f)};

bool finite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            if (!std::isfinite(m[c][r])) return false;
    return true;
}

// A camera and the gizmo frames a user would produce with the pointer.
class GizmoDrag : public ::testing::Test {
protected:
    glm::mat4 projection = glm::perspective(glm::radians(60.0f), 960.0f / 540.0f, 0.1f, 100.0f);
    glm::mat4 view = glm::lookAt(glm::vec3(2.0f, 2.5f, 4.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    Gizmo gizmo;

    bool frame(glm::mat4& model, const glm::vec2& pointer, bool down, bool pressed, unsigned operations, bool cancel = false) {
        gizmo.beginFrame(nullptr, kViewport, PointerState{pointer, down, pressed, cancel});
        return gizmo.manipulate(view, projection, operations, model);
    }
    glm::vec2 screen(const glm::vec3& world) const { return *worldToScreen(projection * view, world, kViewport); }
    // World length of the drawn arrows at `origin`.
    float handleLengthM(const glm::vec3& origin) const {
        const float depth = (projection * view * glm::vec4(origin, 1.0f)).w;
        return Gizmo::kHandleLengthPx * 2.0f * depth / (projection[1][1] * kViewport.size.y);
    }
};

// Grab an arrow at 70 % of its length and move the pointer along the arrow's screen direction:
// the grabbed point must stay under the pointer, and only the translation along that axis
// may change.
TEST_F(GizmoDrag, ArrowsMoveAlongTheirOwnAxisAndTheGrabbedPointFollowsThePointer) {
    const glm::quat turned = glm::angleAxis(glm::radians(30.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 start = glm::translate(glm::mat4(1.0f), glm::vec3(0.3f, 0.2f, -0.1f)) * glm::mat4_cast(turned);
    for (int axisIndex = 0; axisIndex < 3; ++axisIndex) {
        SCOPED_TRACE(axisIndex);
        gizmo = Gizmo();
        glm::mat4 model = start;
        const glm::vec3 origin(start[3]);
        const glm::vec3 axis = glm::normalize(glm::vec3(start[axisIndex]));
        const glm::vec3 grabbed = origin + axis * handleLengthM(origin) * 0.7f;
        const glm::vec2 grabPx = screen(grabbed);
        EXPECT_FALSE(frame(model, grabPx, true, true, Translate));
        ASSERT_TRUE(gizmo.isUsing());
        const glm::vec2 alongPx = glm::normalize(screen(origin + axis) - screen(origin));
        const glm::vec2 pointer = grabPx + alongPx * 60.0f;
        ASSERT_TRUE(frame(model, pointer, true, false, Translate));
        const glm::vec3 moved = glm::vec3(model[3]) - origin;
        EXPECT_NEAR(glm::length(glm::cross(moved, axis)), 0.0f, 1e-5f);
        EXPECT_GT(glm::length(moved), 0.01f);
        const glm::vec2 grabbedNowPx = screen(grabbed + moved);
        EXPECT_NEAR(grabbedNowPx.x, pointer.x, 0.05f);
        EXPECT_NEAR(grabbedNowPx.y, pointer.y, 0.05f);
        for (int c = 0; c < 3; ++c) EXPECT_EQ(glm::vec3(model[c]), glm::vec3(start[c]));
        // Release ends the drag; the same position is no longer a change.
        EXPECT_FALSE(frame(model, pointer, false, false, Translate));
        EXPECT_FALSE(gizmo.isUsing());
    }
}

TEST_F(GizmoDrag, RingTurnsAboutTheModelsOwnYAndKeepsScaleAndPosition) {
    const glm::vec3 origin(0.2f, 0.0f, 0.1f);
    const glm::mat4 start = glm::translate(glm::mat4(1.0f), origin) * glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    glm::mat4 model = start;
    const float radius = handleLengthM(origin) * 0.8f;
    // Grab the ring on its +X side and drag to its +Z side: a quarter turn (−90 degrees about
    // +Y) that takes the model's X axis to +Z.
    const glm::vec2 grab = screen(origin + glm::vec3(radius, 0.0f, 0.0f));
    frame(model, grab, true, true, RotateY);
    ASSERT_TRUE(gizmo.isUsing());
    ASSERT_TRUE(frame(model, screen(origin + glm::vec3(0.0f, 0.0f, radius)), true, false, RotateY));
    EXPECT_NEAR(glm::distance(glm::vec3(model[3]), origin), 0.0f, 1e-6f);
    const glm::vec3 xAxis(model[0]);
    EXPECT_NEAR(glm::length(xAxis), 2.0f, 1e-4f);
    EXPECT_NEAR(xAxis.x, 0.0f, 1e-3f);
    EXPECT_NEAR(xAxis.z, 2.0f, 1e-3f);
    EXPECT_NEAR(model[1][1], 2.0f, 1e-4f);
    // Escape undoes the drag.
    EXPECT_TRUE(frame(model, grab, true, false, RotateY, true));
    EXPECT_EQ(model, start);
    EXPECT_FALSE(gizmo.isUsing());
}

// Looking straight down the Y axis, the Y arrow has no length on screen, and looking along
// the ground the Y ring is a line: neither can be grabbed.
TEST_F(GizmoDrag, AnAxisAlongTheViewAndAnEdgeOnRingCannotBeGrabbed) {
    glm::mat4 model(1.0f);
    view = glm::lookAt(glm::vec3(0.0f, 5.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 0.0f, -1.0f));
    frame(model, screen(glm::vec3(0.0f)), true, true, TranslateY);
    EXPECT_FALSE(gizmo.isUsing());
    EXPECT_FALSE(gizmo.isOver());
    view = glm::lookAt(glm::vec3(5.0f, 0.0f, 0.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const float radius = handleLengthM(glm::vec3(0.0f)) * 0.8f;
    for (const glm::vec3& onRing : {glm::vec3(0.0f, 0.0f, radius), glm::vec3(0.0f, 0.0f, -radius)}) {
        frame(model, screen(onRing), true, true, RotateY);
        EXPECT_FALSE(gizmo.isUsing());
    }
    EXPECT_EQ(model, glm::mat4(1.0f));
}

TEST_F(GizmoDrag, NothingBehindTheCameraIsDrawnOrGrabbedAndEveryResultStaysFinite) {
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(4.0f, 5.0f, 8.0f)); // behind (2, 2.5, 4)
    for (const glm::vec2& pointer : {glm::vec2(480.0f, 270.0f), glm::vec2(0.0f), glm::vec2(959.0f, 539.0f)}) {
        EXPECT_FALSE(frame(model, pointer, true, true, Translate | RotateY));
        EXPECT_FALSE(gizmo.isOver());
        EXPECT_FALSE(gizmo.isUsing());
    }
    // A drag that swings the pointer far outside the view and towards the horizon.
    model = glm::mat4(1.0f);
    const float length = handleLengthM(glm::vec3(0.0f));
    frame(model, screen(glm::vec3(length * 0.7f, 0.0f, 0.0f)), true, true, Translate);
    ASSERT_TRUE(gizmo.isUsing());
    for (const glm::vec2& pointer : {glm::vec2(-5000.0f, 270.0f), glm::vec2(1e6f, -1e6f), glm::vec2(480.0f, -200.0f),
                                     glm::vec2(NAN, 3.0f)}) {
        frame(model, pointer, true, false, Translate);
        EXPECT_TRUE(finite(model));
    }
}

TEST(GizmoGrid, SeenFromItsOwnPlaneOrFromInsideItEveryLineIsFiniteAndCutAtTheCamera) {
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 100.0f);
    for (const glm::vec3& eye : {glm::vec3(0.0f, 0.0f, 5.0f), glm::vec3(0.3f, 0.0f, 0.2f), glm::vec3(0.0f, 1e-7f, 0.0f)}) {
        const glm::mat4 view = glm::lookAt(eye, eye + glm::vec3(0.0f, 0.0f, -1.0f), glm::vec3(0.0f, 1.0f, 0.0f));
        const auto segments = gridSegments(view, projection, glm::mat4(1.0f), 10.0f, kViewport);
        ASSERT_FALSE(segments.empty());
        for (const ScreenSegment& s : segments) {
            ASSERT_TRUE(std::isfinite(s.a.x) && std::isfinite(s.a.y) && std::isfinite(s.b.x) && std::isfinite(s.b.y));
            // In the grid's plane every line lies on the horizon, the view's middle row.
            EXPECT_NEAR(s.a.y, 270.0f, 0.5f);
            EXPECT_NEAR(s.b.y, 270.0f, 0.5f);
        }
    }
    // From above, a line that runs under the camera is cut, not wrapped through infinity.
    const glm::mat4 view = glm::lookAt(glm::vec3(0.0f, 1.0f, 0.0f), glm::vec3(0.0f, 0.0f, -3.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const auto segments = gridSegments(view, projection, glm::mat4(1.0f), 10.0f, kViewport);
    // The 21 lines along z are cut at the camera; of the 21 across, those from z = −10 to 0
    // are in front and those behind the camera are left out.
    ASSERT_EQ(segments.size(), 32u);
    for (const ScreenSegment& s : segments) EXPECT_LT(std::max(std::abs(s.a.y), std::abs(s.b.y)), 1e5f);
    EXPECT_TRUE(gridSegments(view, projection, glm::mat4(1.0f), NAN, kViewport).empty());
}

TEST(GizmoViewCube, APressOnAFaceLooksAlongItsAxisAtTheSamePivot) {
    const glm::vec3 eye(3.0f, 4.0f, 5.0f);
    const glm::mat4 start = glm::lookAt(eye, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec2 corner(960.0f - 128.0f, 0.0f);
    const glm::vec2 centre = corner + glm::vec2(64.0f);
    const glm::mat3 worldToCamera(start);
    for (const glm::vec3& normal : {glm::vec3(1, 0, 0), glm::vec3(0, 1, 0), glm::vec3(0, 0, 1)}) {
        SCOPED_TRACE(normal.x + 2 * normal.y + 4 * normal.z);
        const glm::vec3 c = worldToCamera * normal;
        const glm::vec2 facePx = centre + glm::vec2(c.x, -c.y) * (128.0f * 0.27f);
        Gizmo gizmo;
        glm::mat4 view = start;
        gizmo.beginFrame(nullptr, kViewport, PointerState{facePx, true, true, false});
        ASSERT_TRUE(gizmo.viewCube(view, 8.0f, corner, 128.0f));
        EXPECT_TRUE(gizmo.isOver());
        const glm::mat4 cameraToWorld = glm::inverse(view);
        const glm::vec3 forward = -glm::vec3(cameraToWorld[2]);
        EXPECT_NEAR(glm::dot(forward, -normal), 1.0f, 1e-5f);
        const glm::vec3 pivotBefore = eye - glm::normalize(eye) * 8.0f;
        const glm::vec3 pivotAfter = glm::vec3(cameraToWorld[3]) + forward * 8.0f;
        EXPECT_NEAR(glm::distance(pivotBefore, pivotAfter), 0.0f, 1e-4f);
    }
    // Away from the cube nothing changes.
    Gizmo gizmo;
    glm::mat4 view = start;
    gizmo.beginFrame(nullptr, kViewport, PointerState{glm::vec2(100.0f), true, true, false});
    EXPECT_FALSE(gizmo.viewCube(view, 8.0f, corner, 128.0f));
    EXPECT_EQ(view, start);
    EXPECT_FALSE(gizmo.isOver());
}

TEST(GizmoMath, ScreenRayGoesThroughThePixelAndRefusesDegenerateInput) {
    const glm::mat4 projection = glm::perspective(glm::radians(60.0f), 16.0f / 9.0f, 0.1f, 100.0f);
    const glm::mat4 view = glm::lookAt(glm::vec3(1.0f, 2.0f, 3.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::vec3 target(0.4f, -0.3f, 0.2f);
    const glm::vec2 pixel = *worldToScreen(projection * view, target, kViewport);
    const auto ray = screenRay(view, projection, pixel, kViewport);
    ASSERT_TRUE(ray);
    EXPECT_NEAR(glm::length(glm::cross(ray->direction, glm::normalize(target - ray->origin))), 0.0f, 1e-4f);
    EXPECT_FALSE(screenRay(view, projection, pixel, Viewport{glm::vec2(0.0f), glm::vec2(0.0f)}));
    EXPECT_FALSE(screenRay(glm::mat4(0.0f), projection, pixel, kViewport));
    EXPECT_FALSE(screenRay(view, projection, glm::vec2(NAN, 1.0f), kViewport));
    EXPECT_FALSE(worldToScreen(projection * view, glm::vec3(2.0f, 4.0f, 6.0f), kViewport)); // behind
}

} // namespace
} // namespace ilx::gizmo
