// The deferred pipeline's translucency, reflections, vignette, global illumination and debug
// overlays on the fixed scene.
#include "LogCapture.h"
#include "PipelineTestSupport.h"

#include "engine/src/renderer/GlobalIllumination.h"
#include "engine/src/resources/Material.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>

namespace ilx {
namespace {

using test::meanLuminance;
using test::PipelineTest;
using RS = RenderSettings;

constexpr std::uint32_t editorFeatures = RS::Shadows | RS::IBL | RS::SSAO | RS::Bloom | RS::FXAA;

const std::uint8_t* at(const SnapshotImages& image, glm::ivec2 p) {
    return image.pixel(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
}

int largestDifference(const SnapshotImages& a, const SnapshotImages& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    }
    return worst;
}

TEST_F(PipelineTest, PaneTintsWhatIsBehindItAndHidesBehindTheBox) {
    const RS settings = settingsWith(RS::Shadows | RS::IBL);
    const auto withPane = snap(settings);
    Renderable pane = scene->renderables().back(); // the fixed scene adds the pane last
    scene->renderables().pop_back();
    const auto withoutPane = snap(settings);
    scene->renderables().push_back(pane);

    const glm::ivec2 seen = pixelOf({0.1f, 0.3f, FixedScene::paneCenter.z});
    const std::uint8_t* tinted = at(withPane, seen);
    const std::uint8_t* plain = at(withoutPane, seen);
    EXPECT_GT(tinted[2] - tinted[0], plain[2] - plain[0] + 20) << "bluer through the blue pane";
    const glm::ivec2 hidden = pixelOf({-0.9f, 0.5f, FixedScene::paneCenter.z});
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(int(at(withPane, hidden)[c]) - int(at(withoutPane, hidden)[c])), 1) << "behind the box";
    }
}

TEST_F(PipelineTest, TwoPanesInEitherOrderAgree) {
    auto red = PrimitiveMesh::box(*context, {0.5f, 0.5f, 0.01f}, makeTranslucentMaterial({0.9f, 0.1f, 0.1f}, 0.6f));
    scene->add(red, glm::translate(glm::mat4(1.0f), {0.0f, 0.6f, -0.5f}));
    auto& r = scene->renderables();
    const RS settings = settingsWith(RS::IBL);
    const auto forward = snap(settings);
    std::swap(r[r.size() - 1], r[r.size() - 2]);
    const auto backward = snap(settings);
    EXPECT_LE(largestDifference(forward, backward), 1);
    // Both panes show where they overlap.
    const std::uint8_t* both = at(forward, pixelOf({0.2f, 0.6f, -0.5f}));
    EXPECT_GT(both[0], 40);
    EXPECT_GT(both[2], 40);
}

TEST_F(PipelineTest, VignetteDarkensCornersAndReflectionsStayFinite) {
    const auto plain = snap(settingsWith(RS::IBL | RS::Sky));
    const auto vignetted = snap(settingsWith(RS::IBL | RS::Sky | RS::Vignette));
    const glm::ivec2 corner{2, 2}, centre{160, 90};
    EXPECT_LT(at(vignetted, corner)[2] + 10, at(plain, corner)[2]);
    EXPECT_NEAR(at(vignetted, centre)[1], at(plain, centre)[1], 1);

    // A smooth metal floor reflects the sphere.
    scene->renderables()[0].material = makeColorMaterial({0.9f, 0.9f, 0.9f}, 0.1f, 1.0f);
    const auto reflections = snap(settingsWith(RS::IBL | RS::SSR));
    EXPECT_TRUE(test::allFinite(reflections));
    RS reflectionsOnly = settingsWith(RS::IBL);
    reflectionsOnly.outputMode = RS::OutputMode::Reflections;
    const auto image = snap(reflectionsOnly);
    const glm::ivec2 mirrored = pixelOf({FixedScene::sphereCenter.x, 0.0f, FixedScene::sphereCenter.z + 0.7f});
    EXPECT_GT(at(image, mirrored)[0] + at(image, mirrored)[1] + at(image, mirrored)[2], 30)
        << "the reflection of the sphere lies on the floor in front of it";
}

TEST_F(PipelineTest, GlobalIlluminationRunsItsPropagationsAndSkipsDegenerateBounds) {
    test::LogCapture log;
    RS settings = settingsWith(editorFeatures | RS::GlobalIllumination);
    settings.numPropagations = 40; // brought into 1..12
    settings.debugFlags = RS::VPL;
    const auto lit = snap(settings);
    EXPECT_TRUE(test::allFinite(lit));
    const auto& passes = renderer->lastExecutedPasses();
    EXPECT_EQ(std::count_if(passes.begin(), passes.end(),
                            [](const std::string& p) { return p.rfind("RadiancePropagation #", 0) == 0; }),
              12);
    for (const char* pass : {"ReflectiveShadowMap", "RadianceInjection", "DebugVPL"}) {
        EXPECT_NE(std::find(passes.begin(), passes.end(), pass), passes.end()) << pass;
    }
    // Propagated light brightens the shadowed ground a little.
    settings.debugFlags = 0;
    const auto withGI = snap(settings);
    const auto withoutGI = snap(settingsWith(editorFeatures));
    const glm::ivec2 shadowed = pixelOf(FixedScene::boxCenter + glm::vec3(0.3f, -0.5f, 0.6f));
    EXPECT_GT(meanLuminance(withGI, shadowed), meanLuminance(withoutGI, shadowed));

    // Flat scene bounds: one warning, no propagation, the frame still drawn.
    BoundingBox flat = scene->bounds();
    const auto sceneBounds = scene->bounds();
    flat.max.y = flat.min.y;
    EXPECT_FALSE(GlobalIllumination::gridFor(flat).valid);
    EXPECT_TRUE(GlobalIllumination::gridFor(sceneBounds).valid);
    const auto& lights = scene->lights();
    for (int i = 0; i < 2; ++i) {
        renderer->render(settings, test::pipelineExtent, flat, scene->camera(), scene->renderables(), lights, 0.016f);
    }
    EXPECT_EQ(log.count("global illumination is skipped"), 1u);
    EXPECT_EQ(std::count_if(renderer->lastExecutedPasses().begin(), renderer->lastExecutedPasses().end(),
                            [](const std::string& p) { return p.rfind("Radiance", 0) == 0; }),
              0);
    EXPECT_FALSE(log.contains("Frame not rendered")) << log.text();
}

TEST_F(PipelineTest, CascadeSplitsAndWireframeOverlays) {
    const auto plain = snap(settingsWith(RS::Shadows | RS::IBL));
    RS splits = settingsWith(RS::Shadows | RS::IBL);
    splits.debugFlags = RS::VisualizeCascadeSplits;
    const auto tinted = snap(splits);
    EXPECT_GT(largestDifference(plain, tinted), 20);
    EXPECT_NE(std::find(renderer->lastExecutedPasses().begin(), renderer->lastExecutedPasses().end(), "VisualizeCascades"),
              renderer->lastExecutedPasses().end());
    // Without shadows there are no cascades to show.
    splits.renderFeatures = RS::IBL;
    snap(splits);
    EXPECT_EQ(std::find(renderer->lastExecutedPasses().begin(), renderer->lastExecutedPasses().end(), "VisualizeCascades"),
              renderer->lastExecutedPasses().end());
}

} // namespace
} // namespace ilx
