/*
 * Shared fixture for the deferred-pipeline GL tests. On top of GlTest's current context,
 * PipelineTest builds a render context, a WorldRenderer with reduced image-lighting tables, and a
 * fixed scene whose sky feeds the renderer's skybox. It tears them down in reverse order before
 * GlTest checks for GL errors. snap renders the scene into snapshot images, and pixelOf maps world
 * points to pixel coordinates in those images. The free helpers measure HDR luminance and check
 * that an image is finite.
 */
#pragma once

// The deferred pipeline's GL tests: a renderer with small image-lighting tables, the fixed
// scene and pixel helpers.

#include "GlTestHarness.h"

#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "tools/render_snapshot/FixedScene.h"
#include "tools/render_snapshot/Snapshot.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/vec2.hpp>

#include <cmath>
#include <memory>

namespace ilx::test {

// The default extent for both snap and pixelOf. A test that passes another extent to snap must
// pass the same extent to pixelOf.
inline constexpr Extent2D pipelineExtent{320, 180};

// Small tables: the lighting they give is smooth enough for every check and they take a
// fraction of a second on the software renderer.
inline ImageBasedLighting::Parameters smallImageLighting() {
    // Table sizes and sample counts shrunk from their defaults. Raising them slows every
    // PipelineTest, because each test builds its own renderer.
    ImageBasedLighting::Parameters p;
    p.brdfSize = 64;
    p.brdfSamples = 64;
    p.environmentSize = 64;
    p.irradianceSize = 16;
    p.irradianceSamples = 64;
    p.prefilteredSize = 64;
    p.prefilteredLevels = 5;
    p.prefilteredSamples = 32;
    return p;
}

class PipelineTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        setShaderDirectories({VORNIX_ENGINE_SHADER_DIR});
        // GL functions are loaded through GLFW, which needs the shared window's context that
        // GlTest::SetUp has just made current.
        context = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
        renderer = std::make_unique<WorldRenderer>(*context, smallImageLighting());
        FixedSceneOptions options;
        options.skyImageWidth = 256;
        scene = std::make_unique<FixedScene>(*context, options);
        // The renderer takes its skybox from this scene, so replacing the scene means calling
        // setSkybox again.
        renderer->setSkybox(*scene->sky());
    }
    void TearDown() override {
        // Released in reverse order of creation: the scene and renderer were both built from
        // *context. GlTest::TearDown then reports any GL errors raised while they were freed.
        scene.reset();
        renderer.reset();
        context.reset();
        GlTest::TearDown();
    }

    // Every other setting keeps its RenderSettings default.
    static RenderSettings settingsWith(std::uint32_t features) {
        RenderSettings s;
        s.renderFeatures = features;
        return s;
    }
    SnapshotImages snap(const RenderSettings& settings, Extent2D extent = pipelineExtent, int frames = 1) {
        return renderSnapshot(*context, *renderer, *scene, settings, extent, frames);
    }

    // Top-left pixel coordinates of a world point in a frame of `extent`.
    glm::ivec2 pixelOf(const glm::vec3& world, Extent2D extent = pipelineExtent) {
        // Sets the scene's camera to this extent so the projection matches the frame being
        // sampled. This changes the camera state for later snaps.
        scene->setExtent(extent.width, extent.height);
        const glm::vec4 clip = scene->camera().getViewProjection() * glm::vec4(world, 1.0f);
        const glm::vec2 ndc = glm::vec2(clip) / clip.w;
        // NDC x in −1..1 maps to 0..width, and y is flipped so row 0 is the top. The centre (0, 0)
        // of a 320 × 180 frame lands on pixel (160, 90). The conversion truncates toward zero.
        return {static_cast<int>((ndc.x * 0.5f + 0.5f) * static_cast<float>(extent.width)),
                static_cast<int>((0.5f - ndc.y * 0.5f) * static_cast<float>(extent.height))};
    }

    std::unique_ptr<RenderContext> context;
    std::unique_ptr<WorldRenderer> renderer;
    std::unique_ptr<FixedScene> scene;
};

inline float hdrLuminance(const SnapshotImages& image, int x, int y) {
    const float* p = image.hdrPixel(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
    // Rec. 709 luminance weights applied to the linear HDR channels.
    return 0.2126f * p[0] + 0.7152f * p[1] + 0.0722f * p[2];
}

// Mean HDR luminance of the (2r + 1)² pixels around `at`.
inline float meanLuminance(const SnapshotImages& image, glm::ivec2 at, int r = 1) {
    float sum = 0.0f;
    int n = 0;
    for (int y = at.y - r; y <= at.y + r; ++y) {
        for (int x = at.x - r; x <= at.x + r; ++x) {
            // Pixels outside the image are skipped, so near an edge the mean covers fewer samples.
            // If no pixel is inside, the result is 0.
            if (x >= 0 && y >= 0 && x < static_cast<int>(image.width) && y < static_cast<int>(image.height)) {
                sum += hdrLuminance(image, x, y);
                ++n;
            }
        }
    }
    return n ? sum / static_cast<float>(n) : 0.0f;
}

inline bool allFinite(const SnapshotImages& image) {
    // A single NaN or infinity in any channel fails the whole image.
    for (float v : image.hdr) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

} // namespace ilx::test
