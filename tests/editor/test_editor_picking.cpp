/*
 * Checks how pickEntity turns a press in screen pixels into an outcome: Selected with an entity,
 * Cleared, or Unchanged. The fixture builds flat ground and one pickable root, runs a fixed step,
 * then presses on the pixel where a chosen world point appears, so each case is written in world
 * coordinates. The cases cover the root and its rim, empty ground inside and beyond the field's
 * edges, a press on a gizmo handle, broken requests, and a root destroyed before the next fixed
 * step.
 */
#include "editor/EditorPicking.h"
#include "engine/src/gizmo/GizmoMath.h"
#include "tests/engine/scene/SceneWorldsFixture.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>

namespace oru {
namespace {

class EditorPicking : public ilx::test::SceneWorldsFixture {
protected:
    void SetUp() override {
        createFlatGround();
        root = createPickable("root", glm::vec3(1.0f, 0.0f, 0.5f));
        // Bodies change only at fixed steps (see the destroyed-root test), so one step here comes
        // before any press is made.
        fixedStep();
    }
    // A press on the pixel where `world` appears.
    PickRequest pressOn(const glm::vec3& world) const {
        PickRequest request;
        // The framebuffer size matches the viewport the cursor was projected with; the empty-view
        // test zeroes it.
        request.framebufferPx = viewport.size;
        request.view = view;
        request.projection = projection;
        // The optional is read without a check, so every world point handed to pressOn must
        // project to a pixel.
        request.cursorPx = *ilx::gizmo::worldToScreen(projection * view, world, viewport);
        return request;
    }
    PickResult pick(const PickRequest& request) { return pickEntity(request, world3d, world2d); }

    const ilx::gizmo::Viewport viewport{glm::vec2(0.0f), glm::vec2(960.0f, 540.0f)};
    // The aspect ratio is the viewport's 960 by 540, so projecting here and unprojecting in the
    // pick agree on the pixel.
    glm::mat4 projection = glm::perspective(glm::radians(60.0f), 960.0f / 540.0f, 0.1f, 500.0f);
    // High above the field, so both its edges are in view.
    glm::mat4 view = glm::lookAt(glm::vec3(0.0f, 30.0f, 0.01f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // The only pickable entity, at (1, 0, 0.5); Selected cases compare the picked entity against
    // it.
    ilx::Entity root;
};

TEST_F(EditorPicking, PressesOnTheRootTheGroundBeyondTheFieldAndAHandle) {
    struct Case {
        const char* what;
        glm::vec3 world;
        bool onHandle;
        PickOutcome expected;
    };
    for (const Case& c : {Case{"root", {1.0f, 0.0f, 0.5f}, false, PickOutcome::Selected},
                          Case{"root's rim", {1.4f, 0.0f, 0.5f}, false, PickOutcome::Selected},
                          Case{"empty ground", {-3.0f, 0.0f, 2.0f}, false, PickOutcome::Cleared},
                          Case{"inside +x edge", {19.9f, 0.0f, 0.0f}, false, PickOutcome::Cleared},
                          Case{"inside -x edge", {-19.9f, 0.0f, 0.0f}, false, PickOutcome::Cleared},
                          Case{"beyond +x edge", {20.1f, 0.0f, 0.0f}, false, PickOutcome::Unchanged},
                          Case{"beyond -x edge", {-20.1f, 0.0f, 0.0f}, false, PickOutcome::Unchanged},
                          Case{"beyond -z edge", {0.0f, 0.0f, -20.1f}, false, PickOutcome::Unchanged},
                          Case{"root under a gizmo handle", {1.0f, 0.0f, 0.5f}, true, PickOutcome::Unchanged}}) {
        PickRequest request = pressOn(c.world);
        // With the handle flag set, the press on the root leaves the selection Unchanged even
        // though the root is under the cursor.
        request.onGizmoHandle = c.onHandle;
        const PickResult result = pick(request);
        EXPECT_EQ(result.outcome, c.expected) << c.what;
        // Only a Selected outcome carries an entity worth checking.
        if (c.expected == PickOutcome::Selected) {
            EXPECT_EQ(result.entity, root) << c.what;
        }
    }
}

TEST_F(EditorPicking, NoPickInAnEmptyViewOrOnABrokenRay) {
    PickRequest request = pressOn(glm::vec3(1.0f, 0.0f, 0.5f));
    request.framebufferPx = glm::vec2(0.0f);
    EXPECT_EQ(pick(request).outcome, PickOutcome::Unchanged);
    request = pressOn(glm::vec3(1.0f, 0.0f, 0.5f));
    request.cursorPx.x = NAN;
    EXPECT_EQ(pick(request).outcome, PickOutcome::Unchanged);
    request = pressOn(glm::vec3(1.0f, 0.0f, 0.5f));
    // An all-zero view matrix has no inverse, so no ray can be built from the cursor.
    request.view = glm::mat4(0.0f);
    EXPECT_EQ(pick(request).outcome, PickOutcome::Unchanged);
}

// A root destroyed in this frame keeps its body until the next fixed step; a press on it must
// not bring it back as the selection.
TEST_F(EditorPicking, ADestroyedRootIsNotPickedBeforeTheNextFixedStep) {
    // The copy shares the root's identity, so destroying through it marks the root itself.
    ilx::Entity handle = root;
    handle.destroy();
    // Destruction is deferred: the root still exists in this frame.
    ASSERT_TRUE(root.isValid());
    // The press lands on a root marked for destruction and counts as empty ground (Cleared), not
    // as a new selection.
    EXPECT_EQ(pick(pressOn(glm::vec3(1.0f, 0.0f, 0.5f))).outcome, PickOutcome::Cleared);
}

} // namespace
} // namespace oru
