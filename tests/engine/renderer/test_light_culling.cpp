#include "engine/src/renderer/LightCulling.h"

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ilx {
namespace {

// Attenuation 1 + 0.7 d + 1.8 d^2 at the range must bring the strongest channel to 5/256.
TEST(LightRange, AttenuatedIntensityAtTheRangeIsTheCutOff) {
    for (float m : {0.05f, 1.0f, 3.0f, 100.0f}) {
        const float d = lightRange(glm::vec3(m * 0.5f, m, m * 0.25f), 1.0f); // green strongest
        ASSERT_GT(d, 0.0f);
        EXPECT_NEAR(m / (1.0f + 0.7f * d + 1.8f * d * d), 5.0f / 256.0f, 1e-5f) << m;
    }
    // Colour and intensity enter as their product.
    EXPECT_FLOAT_EQ(lightRange(glm::vec3(0.5f), 4.0f), lightRange(glm::vec3(2.0f), 1.0f));
}

TEST(LightRange, DimOrInvalidLightsHaveNoRange) {
    // Below m ~ 0.018 the root is of a negative number; up to m ~ 0.0195 the range is negative.
    for (float m : {0.0f, 0.01f, 0.018f, 0.019f, 0.0195f, -1.0f}) {
        EXPECT_EQ(lightRange(glm::vec3(m), 1.0f), 0.0f) << m;
    }
    EXPECT_GT(lightRange(glm::vec3(0.0196f), 1.0f), 0.0f);
    EXPECT_EQ(lightRange(glm::vec3(std::numeric_limits<float>::quiet_NaN()), 1.0f), 0.0f);
    EXPECT_EQ(lightRange(glm::vec3(1.0f), std::numeric_limits<float>::infinity()), 0.0f);
}

class ConeCulling : public ::testing::Test {
protected:
    // Camera at the origin looking down -Z, 90 degrees, square, near 0.1, far 50.
    Frustum frustum = Frustum::fromViewProjection(
        glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 50.0f) *
        glm::lookAt(glm::vec3(0.0f), glm::vec3(0, 0, -1), glm::vec3(0, 1, 0)));
};

TEST_F(ConeCulling, ConesMeetOrMissTheFrustum) {
    // In front, pointing away: inside.
    EXPECT_TRUE(coneIntersectsFrustum(frustum, {0, 0, -5}, {0, 0, -1}, 3.0f, 0.5f));
    // Behind the camera, pointing further back: outside.
    EXPECT_FALSE(coneIntersectsFrustum(frustum, {0, 0, 5}, {0, 0, 1}, 3.0f, 0.5f));
    // Behind the camera but reaching into view through its base.
    EXPECT_TRUE(coneIntersectsFrustum(frustum, {0, 0, 2}, {0, 0, -1}, 5.0f, 0.3f));
    // Far to the right, pointing right: outside; pointing left into view: inside.
    EXPECT_FALSE(coneIntersectsFrustum(frustum, {30, 0, -5}, {1, 0, 0}, 5.0f, 0.4f));
    EXPECT_TRUE(coneIntersectsFrustum(frustum, {30, 0, -5}, {-1, 0, 0}, 40.0f, 0.4f));
    // Cross-check the narrow cone against its own axis points.
    EXPECT_EQ(coneIntersectsFrustum(frustum, {0, 0, 1}, {0, 0, 1}, 2.0f, 0.01f), frustum.contains({0, 0, 3}));
}

TEST_F(ConeCulling, ConeOfNinetyDegreesOrMoreIsTestedAsItsSphere) {
    // Behind the camera, pointing back: as a cone of 80 degrees it is outside, as a
    // hemisphere-or-more its sphere reaches into view.
    EXPECT_FALSE(coneIntersectsFrustum(frustum, {0, 0, 1}, {0, 0, 1}, 3.0f, glm::radians(80.0f)));
    for (float outerDeg : {90.0f, 120.0f, 180.0f}) {
        EXPECT_TRUE(coneIntersectsFrustum(frustum, {0, 0, 1}, {0, 0, 1}, 3.0f, glm::radians(outerDeg))) << outerDeg;
        EXPECT_FALSE(coneIntersectsFrustum(frustum, {0, 0, 10}, {0, 0, 1}, 3.0f, glm::radians(outerDeg))) << outerDeg;
    }
    EXPECT_TRUE(sphereIntersectsFrustum(frustum, {0, 0, 1}, 3.0f));
    EXPECT_FALSE(sphereIntersectsFrustum(frustum, {0, 0, 10}, 3.0f));
}

} // namespace
} // namespace ilx
