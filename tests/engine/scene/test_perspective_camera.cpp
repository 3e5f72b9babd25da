/*
 * Tests the perspective camera component that the fixture attaches to a scene entity. They cover
 * how the projection is built and how bad parameters are refused, and how the view follows the
 * entity's Transform once update() runs. They also check the frustum against clip space and
 * against boxes, and check that setView writes a camera pose back into the Transform. Transform
 * changes reach the view, view-projection and frustum only after update() is called.
 */
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <limits>
#include <random>

namespace ilx {
namespace {

// Non-finite values fed in as invalid camera parameters and matrix entries.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();

// glm matrices index as [column][row], so each entry is compared on its own and a failure names
// the column and row.
void expectMatrix(const glm::mat4& actual, const glm::mat4& expected, float tolerance = 1e-5f) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual[c][r], expected[c][r], tolerance) << "[" << c << "][" << r << "]";
}

// Members initialise in declaration order, so the scene exists before the entity, and the entity
// exists before the camera and transform references are taken. The Transform is fetched rather
// than added, so the fixture relies on createEntity having attached one.
class PerspectiveCameraTest : public ::testing::Test {
protected:
    Scene scene;
    Entity entity = scene.createEntity("MainCamera");
    PerspectiveCamera& camera = *entity.addComponent<PerspectiveCamera>();
    Transform& transform = *entity.getComponent<Transform>();
};

// The camera takes its field of view in degrees, so the reference is built with glm::radians;
// RH_NO is glm's right-handed projection with clip depth in [-1, 1].
TEST_F(PerspectiveCameraTest, ProjectionIsRightHandedWithDepthMinusOneToOne) {
    ASSERT_TRUE(camera.setPerspective(60.0f, 1.5f, 0.1f, 500.0f));
    expectMatrix(camera.getProjection(), glm::perspectiveRH_NO(glm::radians(60.0f), 1.5f, 0.1f, 500.0f));
    EXPECT_EQ(camera.getFovDeg(), 60.0f);
    EXPECT_EQ(camera.getAspect(), 1.5f);
    EXPECT_EQ(camera.getNear(), 0.1f);
    EXPECT_EQ(camera.getFar(), 500.0f);
}

// Each case breaks exactly one rule: aspect not finite or not positive, fov 0, 180 or NaN, near
// not positive or NaN, near not below far (100 vs 100, 200 vs 100), or far not finite.
TEST_F(PerspectiveCameraTest, BadParametersKeepTheProjection) {
    ASSERT_TRUE(camera.setPerspective(45.0f, 1.0f, 0.5f, 50.0f));
    const glm::mat4 kept = camera.getProjection();
    struct Case {
        float fov, aspect, nearM, farM;
    };
    const Case cases[] = {
        {60, nan, 0.1f, 100}, {60, inf, 0.1f, 100}, {60, 0, 0.1f, 100},   {60, -1, 0.1f, 100},
        {0, 1, 0.1f, 100},    {180, 1, 0.1f, 100},  {nan, 1, 0.1f, 100},  {60, 1, 0, 100},
        {60, 1, -1, 100},     {60, 1, 100, 100},    {60, 1, 200, 100},    {60, 1, 0.1f, inf},
        {60, 1, nan, 100},    {60, 1, 0.1f, nan},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(camera.setPerspective(c.fov, c.aspect, c.nearM, c.farM))
            << c.fov << " " << c.aspect << " " << c.nearM << " " << c.farM;
        // Rejection must be all-or-nothing: both the matrix and the stored aspect from the earlier
        // valid call stay put.
        EXPECT_EQ(camera.getProjection(), kept);
        EXPECT_EQ(camera.getAspect(), 1.0f);
    }
}

TEST_F(PerspectiveCameraTest, ViewFollowsTheTransformAndTheFrustumAgreesWithClipSpace) {
    transform.setPosition({0.0f, 15.0f, -10.0f});
    transform.lookAt({0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    ASSERT_TRUE(camera.setPerspective(60.0f, 1.33f, 0.1f, 100.0f));
    camera.update();
    expectMatrix(camera.getView(), glm::lookAt(glm::vec3(0, 15, -10), glm::vec3(0, 0, 0), glm::vec3(0, 1, 0)), 1e-5f);
    expectMatrix(camera.getViewProjection(), camera.getProjection() * camera.getView());

    EXPECT_TRUE(camera.getFrustum().contains({0.0f, 0.0f, 0.0f}));
    // This point lies past the eye on the line from the target through the eye, so it is behind
    // the camera.
    EXPECT_FALSE(camera.getFrustum().contains({0.0f, 16.0f, -11.0f})); // behind the eye

    // Second way: a point is inside the planes exactly when its clip coordinates are.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coordinate(-60.0f, 60.0f);
    int inside = 0;
    for (int i = 0; i < 5000; ++i) {
        const glm::vec3 p(coordinate(rng), coordinate(rng), coordinate(rng));
        const glm::vec4 clip = camera.getViewProjection() * glm::vec4(p, 1.0f);
        // A point is inside the clip volume when |x|, |y| and |z| are each at most w.
        const bool clipInside = std::abs(clip.x) <= clip.w && std::abs(clip.y) <= clip.w && std::abs(clip.z) <= clip.w;
        // The margin scales with |w| because clip coordinates grow with distance, so a fixed
        // tolerance would be too strict far away.
        const float margin = 1e-3f * std::abs(clip.w);
        const bool clear = std::abs(std::abs(clip.x) - clip.w) > margin && std::abs(std::abs(clip.y) - clip.w) > margin &&
                           std::abs(std::abs(clip.z) - clip.w) > margin;
        if (!clear)
            continue; // too close to a plane for float rounding to agree
        EXPECT_EQ(camera.getFrustum().contains(p), clipInside) << p.x << " " << p.y << " " << p.z;
        inside += clipInside;
    }
    // Makes sure enough random points fall inside that the comparison tests more than rejection
    // alone.
    EXPECT_GT(inside, 50);
}

TEST_F(PerspectiveCameraTest, FrustumRejectsBoxesOutsideOnePlane) {
    // The transform stays at its default origin, so only the orientation is set here.
    transform.lookAt({0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}); // looking along +Z from the origin
    camera.update();
    const Frustum& frustum = camera.getFrustum();
    EXPECT_TRUE(frustum.intersects({{-1, -1, 4}, {1, 1, 6}}));
    EXPECT_TRUE(frustum.intersects({{-1, -1, -1}, {1, 1, 1}})); // straddles the near plane
    EXPECT_FALSE(frustum.intersects({{-1, -1, -6}, {1, 1, -4}})); // behind
    // The box starts at z = 200, which the test expects to lie beyond the default far plane.
    EXPECT_FALSE(frustum.intersects({{-1, -1, 200}, {1, 1, 300}})); // beyond far
    // A default-constructed box is expected to intersect nothing.
    EXPECT_FALSE(frustum.intersects(BoundingBox{}));
}

TEST_F(PerspectiveCameraTest, SetViewPlacesAndTurnsTheCamera) {
    const glm::vec3 eye(3.0f, 4.0f, -5.0f);
    const glm::vec3 target(-1.0f, 0.5f, 2.0f);
    const glm::mat4 view = glm::lookAt(eye, target, glm::vec3(0, 1, 0));
    // setView has to recover position and orientation from the view matrix and store them in the
    // Transform.
    ASSERT_TRUE(camera.setView(view));
    const glm::vec3 position = transform.getPosition();
    EXPECT_NEAR(position.x, eye.x, 1e-4f);
    EXPECT_NEAR(position.y, eye.y, 1e-4f);
    EXPECT_NEAR(position.z, eye.z, 1e-4f);
    const glm::vec3 forward = transform.getForward();
    const glm::vec3 expected = glm::normalize(target - eye);
    // A dot product near 1 between unit vectors means the forward axis points at the target.
    EXPECT_NEAR(glm::dot(forward, expected), 1.0f, 1e-6f);
    // The looser tolerance allows for rounding through the matrix-to-transform-to-matrix round
    // trip.
    expectMatrix(camera.getView(), view, 1e-4f);
}

TEST_F(PerspectiveCameraTest, SingularOrNonFiniteViewIsIgnored) {
    transform.setPosition({1.0f, 2.0f, 3.0f});
    camera.update();
    const glm::mat4 before = camera.getView();
    glm::mat4 flat(1.0f);
    flat[2] = glm::vec4(0.0f); // no z axis
    glm::mat4 poisoned(1.0f);
    poisoned[3][0] = nan;
    // The all-zero and flat matrices are singular, so they cannot be inverted; the poisoned one
    // has a NaN translation.
    for (const glm::mat4& m : {glm::mat4(0.0f), flat, poisoned}) {
        EXPECT_FALSE(camera.setView(m));
        // A refused matrix must leave both the cached view and the transform untouched.
        EXPECT_EQ(camera.getView(), before);
        EXPECT_EQ(transform.getPosition(), glm::vec3(1.0f, 2.0f, 3.0f));
    }
}

} // namespace
} // namespace ilx
