// Cascade splits and stable cascades, and the render settings' sanitising (no GL).
#include "engine/src/renderer/RenderSettings.h"
#include "engine/src/renderer/SSAOPass.h"
#include "engine/src/renderer/ShadowCascades.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ilx {
namespace {

// Lambda 0.94 weights the logarithmic split against the uniform one. For i = 1 the log term is
// 0.1·1000^0.25 ≈ 0.562 and the uniform term is 25.075, giving about 0.529 + 1.505 ≈ 2.03.
TEST(ShadowCascades, SplitsBlendLogarithmicAndUniformWithLambda) {
    const auto splits = cascadeSplitDepths(0.1f, 100.0f, 0.94f);
    // i = 1: 0.94 · 0.1 · 1000^(1/4) + 0.06 · (0.1 + 99.9 / 4)
    EXPECT_NEAR(splits[0], 0.94f * 0.1f * std::pow(1000.0f, 0.25f) + 0.06f * (0.1f + 99.9f * 0.25f), 1e-4f);
    // The last of the four splits is the far plane itself.
    EXPECT_FLOAT_EQ(splits[3], 100.0f);
    for (int i = 1; i < numShadowCascades; ++i) {
        EXPECT_GT(splits[static_cast<std::size_t>(i)], splits[static_cast<std::size_t>(i - 1)]);
    }
}

glm::mat4 viewAt(const glm::vec3& eye, const glm::vec3& forward) {
    return glm::lookAt(eye, eye + forward, glm::vec3(0, 1, 0));
}

// Three cascade sets share near, far, field of view, aspect and the 2048 map: a reference camera,
// the same eye turned about 45°, and the eye moved 0.013 along x.
TEST(ShadowCascades, StableUnderCameraTurnsAndMovesInWholeTexels) {
    const glm::vec3 sun(0.5f, -1.0f, 0.3f);
    const BoundingBox bounds{{-10, -1, -10}, {10, 5, 10}};
    const auto a = buildShadowCascades(viewAt({0, 2, 5}, {0, -0.3f, -1}), 50.0f, 1.78f, 0.1f, 100.0f, sun, bounds, 2048);
    const auto turned = buildShadowCascades(viewAt({0, 2, 5}, {0.7f, -0.3f, -0.7f}), 50.0f, 1.78f, 0.1f, 100.0f, sun, bounds, 2048);
    const auto moved = buildShadowCascades(viewAt({0.013f, 2, 5}, {0, -0.3f, -1}), 50.0f, 1.78f, 0.1f, 100.0f, sun, bounds, 2048);
    for (int c = 0; c < numShadowCascades; ++c) {
        const auto ci = static_cast<std::size_t>(c);
        SCOPED_TRACE(c);
        // Same footprint whichever way the camera looks.
        EXPECT_FLOAT_EQ(a.texelWorldSize[ci], turned.texelWorldSize[ci]);
        // A world point lands on the same sub-texel position after a small move: the map
        // shifted by whole texels.
        const glm::vec4 p(1.234f, 0.0f, -0.567f, 1.0f);
        // NDC spans 2 units across the 2048-texel map, so scaling by 1024 turns NDC into texels.
        const glm::vec2 before = glm::vec2(a.viewProjection[ci] * p) * 1024.0f;
        const glm::vec2 after = glm::vec2(moved.viewProjection[ci] * p) * 1024.0f;
        const glm::vec2 shift = after - before;
        // A whole-texel shift means the fractional part stays within 0.02 texel of a whole number.
        EXPECT_NEAR(shift.x, std::round(shift.x), 2e-2f);
        EXPECT_NEAR(shift.y, std::round(shift.y), 2e-2f);
        // The scene's box lies within the depth range: casters outside the view still cast.
        for (const glm::vec3& corner : {bounds.min, bounds.max}) {
            // Both corners of the scene box must fall inside the clip depth range, with 1e-4 of
            // slack for rounding.
            const glm::vec4 clip = a.viewProjection[ci] * glm::vec4(corner, 1.0f);
            EXPECT_GE(clip.z, -1.0001f);
            EXPECT_LE(clip.z, 1.0001f);
        }
    }
}

// Suns straight down, straight up and of zero length are each paired with a default-constructed
// box and one whose min is NaN. Every entry of every cascade matrix must stay finite.
TEST(ShadowCascades, StraightDownZeroAndNonFiniteInputsStayFinite) {
    const BoundingBox empty;
    BoundingBox nan;
    nan.min = glm::vec3(std::numeric_limits<float>::quiet_NaN());
    nan.max = glm::vec3(1.0f);
    for (const glm::vec3& sun : {glm::vec3(0, -1, 0), glm::vec3(0, 1, 0), glm::vec3(0.0f)}) {
        for (const BoundingBox* bounds : {static_cast<const BoundingBox*>(&empty), static_cast<const BoundingBox*>(&nan)}) {
            const auto cascades = buildShadowCascades(viewAt({0, 2, 5}, {0, -0.3f, -1}), 60.0f, 1.0f, 0.1f, 500.0f, sun,
                                                      *bounds, 2048);
            for (const glm::mat4& m : cascades.viewProjection) {
                for (int i = 0; i < 4; ++i) {
                    for (int j = 0; j < 4; ++j) {
                        EXPECT_TRUE(std::isfinite(m[i][j]));
                    }
                }
            }
        }
    }
}

// Out-of-range enums fall back: output mode 15 becomes FinalImage and tonemap 9 becomes Clamp.
// numPropagations is clamped into 1..12, so 40 gives 12 and 0 gives 1. A NaN bloomRadius reverts
// to the default, and bloomStrength 3 is clamped to 1.
TEST(RenderSettings, UnknownModesFallBackAndRangesAreKept) {
    RenderSettings s;
    s.outputMode = static_cast<RenderSettings::OutputMode>(15);
    s.tonemap = static_cast<RenderSettings::Tonemap>(9);
    s.numPropagations = 40;
    s.bloomRadius = std::numeric_limits<float>::quiet_NaN();
    s.bloomStrength = 3.0f;
    const RenderSettings t = sanitized(s);
    EXPECT_EQ(t.outputMode, RenderSettings::OutputMode::FinalImage);
    EXPECT_EQ(t.tonemap, RenderSettings::Tonemap::Clamp);
    EXPECT_EQ(t.numPropagations, 12);
    EXPECT_EQ(t.bloomRadius, RenderSettings{}.bloomRadius);
    EXPECT_EQ(t.bloomStrength, 1.0f);
    s.numPropagations = 0;
    EXPECT_EQ(sanitized(s).numPropagations, 1);
}

TEST(SSAOKernel, PointsLieInTheUnitHemisphereAroundZAndSpreadOverIt) {
    for (std::uint32_t size : {16u, 32u}) {
        SCOPED_TRACE(size);
        const auto kernel = SSAOPass::makeKernel(size);
        ASSERT_EQ(kernel.size(), size);
        int low = 0, high = 0, shortOnes = 0, longOnes = 0;
        for (const glm::vec3& k : kernel) {
            // Every sample lies strictly above the xy plane and inside the unit sphere.
            EXPECT_GT(k.z, 0.0f);
            EXPECT_LE(glm::length(k), 1.0f);
            // Sine of the sample's elevation above the xy plane.
            const float sine = k.z / glm::length(k);
            low += sine < 0.4f;
            high += sine > 0.7f;
            shortOnes += glm::length(k) < 0.25f;
            longOnes += glm::length(k) > 0.4f;
        }
        // Few samples still reach every height and both near and far.
        EXPECT_GE(low, static_cast<int>(size / 4));
        EXPECT_GE(high, static_cast<int>(size / 8));
        EXPECT_GE(shortOnes, static_cast<int>(size / 4));
        EXPECT_GE(longOnes, 1);
    }
}

} // namespace
} // namespace ilx
