// The deferred pipeline's translucency, reflections, vignette, global illumination and debug
// overlays on the fixed scene.
#include "LogCapture.h"
#include "PipelineTestSupport.h"

#include "engine/src/renderer/GlobalIllumination.h"
#include "engine/src/renderer/PrimitiveMesh.h"
#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/resources/Material.h"

#include <glad/gl.h>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace ilx {
namespace {

using test::meanLuminance;
using test::PipelineTest;
using RS = RenderSettings;

// The editor's feature set; tests add or remove single bits from it.
constexpr std::uint32_t editorFeatures = RS::Shadows | RS::IBL | RS::SSAO | RS::Bloom | RS::FXAA;

// Returns the RGBA bytes of one snapshot pixel, converting the signed coordinates from pixelOf to
// the unsigned ones pixel takes.
const std::uint8_t* at(const SnapshotImages& image, glm::ivec2 p) {
    return image.pixel(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
}

// Largest absolute byte difference between two snapshots. It walks a's bytes, so b must be at
// least as large, as snapshots of one extent are.
int largestDifference(const SnapshotImages& a, const SnapshotImages& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    }
    return worst;
}

// The pane is taken off the back of the list for the second snapshot and pushed back afterwards,
// so the rest of the test sees the fixture's scene.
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
    // Blue minus red measures blueness, and through the pane it must beat the plain value by more
    // than 20.
    EXPECT_GT(tinted[2] - tinted[0], plain[2] - plain[0] + 20) << "bluer through the blue pane";
    // A point on the pane's plane that the box hides: every channel may differ by at most 1 with
    // or without the pane.
    const glm::ivec2 hidden = pixelOf({-0.9f, 0.5f, FixedScene::paneCenter.z});
    for (int c = 0; c < 3; ++c) {
        EXPECT_LE(std::abs(int(at(withPane, hidden)[c]) - int(at(withoutPane, hidden)[c])), 1) << "behind the box";
    }
}

// The editor does not capture the HDR image, so its tone mapping mixes bloom in itself; the
// image must be the one the separate "Bloom" pass gives (which every captured snapshot uses).
TEST_F(PipelineTest, BloomMixedByTheToneMappingMatchesTheBloomPass) {
    struct Case {
        RS::Tonemap tonemap;
        float strength;
    };
    // Both tone curves are checked: ACES with a small bloom strength and Reinhard with a large
    // one.
    for (const Case& c : {Case{RS::Tonemap::ACES, 0.04f}, Case{RS::Tonemap::Reinhard, 0.5f}}) {
        SCOPED_TRACE(c.strength);
        // Without FXAA, whose edge decisions would turn a rounding step into a larger one.
        RS settings = settingsWith(editorFeatures & ~static_cast<std::uint32_t>(RS::FXAA));
        settings.tonemap = c.tonemap;
        settings.bloomStrength = c.strength;
        // The usual snapshot, whose pass list must contain the separate Bloom pass.
        const auto separate = snap(settings);
        const auto& passes = renderer->lastExecutedPasses();
        EXPECT_NE(std::find(passes.begin(), passes.end(), "Bloom"), passes.end());

        const Extent2D extent = test::pipelineExtent;
        // Rendering into an output texture takes the editor path, where the tone mapping mixes
        // bloom in itself.
        Texture output = context->createTexture2D(extent, PixelFormat::RGBA8_UNorm);
        renderer->setOutputTexture(&output);
        scene->setExtent(extent.width, extent.height);
        renderer->render(settings, extent, scene->bounds(), scene->camera(), scene->renderables(), scene->lights(), 1.0f / 60.0f);
        // Cleared so that later snapshots render the usual way again.
        renderer->setOutputTexture(nullptr);
        // passes refers to the renderer's own list, so it now holds the editor render's passes,
        // which lack Bloom.
        EXPECT_EQ(std::find(passes.begin(), passes.end(), "Bloom"), passes.end());
        std::vector<std::uint8_t> mixed(std::size_t{extent.width} * extent.height * 4);
        // Pack alignment 1 keeps rows tight at width times 4 bytes, the size the buffer was given.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(output.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(mixed.size()), mixed.data());
        context->destroy(output);
        // Snapshots are flipped to top-down rows.
        const std::size_t row = std::size_t{extent.width} * 4;
        int worst = 0;
        for (std::uint32_t y = 0; y < extent.height; ++y) {
            for (std::size_t i = 0; i < row; ++i) {
                const int a = separate.rgba[y * row + i];
                // Texture rows start at the bottom, so snapshot row y matches texture row height -
                // 1 - y. With a height of 4, snapshot row 0 meets texture row 3.
                const int b = mixed[(extent.height - 1 - y) * row + i];
                worst = std::max(worst, std::abs(a - b));
            }
        }
        // The separate pass rounds the bloomed colour to 16-bit floats before the curve.
        EXPECT_LE(worst, 2);
    }
}

// Adds a red translucent pane next to the fixed scene's pane. Swapping the last two renderables
// reverses the order they are given in, and the two images must agree within 1 per byte.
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
    // Both red and blue stay above 40 where the panes overlap.
    EXPECT_GT(both[0], 40);
    EXPECT_GT(both[2], 40);
}

// Vignette must lower the corner's blue by more than 10 while leaving the centre's green within 1.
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
    // The Reflections output mode is requested without SSR in the feature bits. The floor just in
    // front of the sphere must still sum above 30 over its three channels.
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
    // 40 is brought down to 12, so exactly twelve executed passes start with RadiancePropagation
    // #.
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
    // Collapsing the height to zero makes gridFor's grid invalid, while the real bounds give a
    // valid one.
    flat.max.y = flat.min.y;
    EXPECT_FALSE(GlobalIllumination::gridFor(flat).valid);
    EXPECT_TRUE(GlobalIllumination::gridFor(sceneBounds).valid);
    const auto& lights = scene->lights();
    // Two frames with flat bounds must log the skip warning once, not once per frame, and run no
    // pass starting with Radiance, yet still draw the frame.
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
    // The split overlay must change some byte by more than 20 and add VisualizeCascades.
    splits.debugFlags = RS::VisualizeCascadeSplits;
    const auto tinted = snap(splits);
    EXPECT_GT(largestDifference(plain, tinted), 20);
    EXPECT_NE(std::find(renderer->lastExecutedPasses().begin(), renderer->lastExecutedPasses().end(), "VisualizeCascades"),
              renderer->lastExecutedPasses().end());
    // Without shadows there are no cascades to show.
    splits.renderFeatures = RS::IBL;
    // Only the pass list matters here, so the image is discarded.
    snap(splits);
    EXPECT_EQ(std::find(renderer->lastExecutedPasses().begin(), renderer->lastExecutedPasses().end(), "VisualizeCascades"),
              renderer->lastExecutedPasses().end());
}

} // namespace
} // namespace ilx

namespace ilx {
namespace {

// A box of positions only: no normals, so shading falls back to the face normal.
class PositionOnlyBox final : public RenderMesh {
public:
    // Builds six faces, each with four corners at normal plus or minus u and v, scaled by 0.2, so
    // the box spans -0.2 to 0.2 and matches bounds. u is perpendicular to the normal: (0, 0, ny)
    // for the Y faces, otherwise (-nz, 0, nx). For normal (1,0,0) that gives u = (0,0,1) and v =
    // normal × u = (0,-1,0).
    PositionOnlyBox(RenderContext& context, std::shared_ptr<MaterialAsset> material)
        : context_(context), material_(std::move(material)) {
        // Position is the only attribute, so each vertex is one tightly packed vec3.
        format_.addAttribute(locationPosition, VertexAttributeType::Float3);
        const glm::vec3 n[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        std::vector<glm::vec3> positions;
        std::vector<std::uint32_t> indices;
        for (const glm::vec3& normal : n) {
            const glm::vec3 u = std::abs(normal.y) > 0.5f ? glm::vec3(0, 0, normal.y) : glm::vec3(-normal.z, 0, normal.x);
            const glm::vec3 v = glm::cross(normal, u);
            const auto base = static_cast<std::uint32_t>(positions.size());
            for (const glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
                positions.push_back((normal + u * c.x + v * c.y) * 0.2f);
            }
            // Two triangles per face, 0,1,2 and 0,2,3, are offset by base so each face uses its
            // own four corners. Six faces give 24 vertices and 36 indices.
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        vertexBuffer_ = context.createVertexBuffer(format_.stride(), positions.size(), positions.data());
        // The first argument equals sizeof(std::uint32_t), the type the indices are stored in.
        indexBuffer_ = context.createIndexBuffer(4, indices.size(), indices.data());
        // A single sub-mesh covering all 24 vertices and all 36 indices from offset 0.
        range_ = {0, static_cast<std::uint32_t>(positions.size()), 0, static_cast<std::uint32_t>(indices.size())};
    }
    // Both buffers are released through the stored context, so the context must outlive the box.
    ~PositionOnlyBox() override {
        context_.destroy(vertexBuffer_);
        context_.destroy(indexBuffer_);
    }
    std::size_t subMeshCount() const override { return 1; }
    std::shared_ptr<MaterialAsset> subMeshMaterial(std::size_t) const override { return material_; }
    BoundingBox bounds() const override { return {glm::vec3(-0.2f), glm::vec3(0.2f)}; }
    const VertexFormat& vertexFormat() const override { return format_; }
    const VertexBuffer& vertexBuffer() const override { return vertexBuffer_; }
    const IndexBuffer* indexBuffer() const override { return &indexBuffer_; }
    SubMeshRange subMeshRange(std::size_t) const override { return range_; }

private:
    RenderContext& context_;
    std::shared_ptr<MaterialAsset> material_;
    VertexFormat format_;
    VertexBuffer vertexBuffer_;
    IndexBuffer indexBuffer_;
    SubMeshRange range_;
};

// Every geometry program (G-buffer, shadow depth, translucency, reflective shadow map,
// wireframe) builds for each shading model and blend mode, with and without vertex normals.
TEST_F(PipelineTest, EveryProgramVariantCompiles) {
    test::LogCapture log;
    // Each variant puts a box with normals at z 2.0 and a position-only box at z 2.6. Variants
    // step 0.5 in x from -2.8, so the six end at -0.3.
    float x = -2.8f;
    for (ShadingModel shading : {ShadingModel::Unlit, ShadingModel::DefaultLit}) {
        for (BlendMode blend : {BlendMode::Opaque, BlendMode::Masked, BlendMode::Transparent}) {
            Material::Description d;
            d.name = "variant";
            d.shadingModel = shading;
            d.blendMode = blend;
            d.fragmentCode = "void _executeUserCode(inout Material material) { material.baseColor = vec3(0.2, 0.6, 0.9); "
                             "material.opacity = 0.8; }\n";
            auto material = std::make_shared<Material>(std::move(d));
            scene->add(PrimitiveMesh::box(*context, glm::vec3(0.2f), material), glm::translate(glm::mat4(1.0f), {x, 0.2f, 2.0f}));
            auto positionsOnly = std::make_shared<PositionOnlyBox>(*context, material);
            Renderable r;
            r.mesh = positionsOnly;
            r.material = material;
            r.modelMatrix = glm::translate(glm::mat4(1.0f), {x, 0.2f, 2.6f});
            r.worldBounds = positionsOnly->bounds().transformed(r.modelMatrix);
            // Marked as a shadow caster so the shadow programs are built for it as well.
            r.flags = renderableCastsShadows;
            scene->renderables().push_back(r);
            x += 0.5f;
        }
    }
    // Global illumination, reflections, vignette and sky are added to the editor set, and the
    // scene is then rendered again with the wireframe overlay.
    RS settings = settingsWith(editorFeatures | RS::GlobalIllumination | RS::SSR | RS::Vignette | RS::Sky);
    const auto image = snap(settings);
    settings.debugFlags = RS::Wireframe;
    snap(settings);
    // Neither message may appear in the log across both frames.
    EXPECT_FALSE(log.contains("cannot be drawn")) << log.text();
    EXPECT_FALSE(log.contains("Frame not rendered")) << log.text();
    EXPECT_TRUE(test::allFinite(image));
    // The lit, opaque box without normals is shaded by its face normals: its top is lit.
    const glm::ivec2 top = pixelOf({-2.8f + 0.5f * 3, 0.4f, 2.6f});
    EXPECT_GT(meanLuminance(image, top, 0), 0.05f);
}

} // namespace
} // namespace ilx
