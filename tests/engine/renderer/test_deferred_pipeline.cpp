// The deferred pipeline on the fixed scene, under the software renderer: shading, shadows,
// tiled lights, skinning, SSAO, bloom, sky, output modes, sizes and clean shutdown.
#include "LogCapture.h"
#include "PipelineTestSupport.h"

#include "engine/src/renderer/PrimitiveMesh.h"
#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/resources/Material.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/Transform.h"

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <filesystem>
#include <random>

namespace ilx {
namespace {

using test::meanLuminance;
using test::PipelineTest;
using RS = RenderSettings;

// Shared feature mask. Some tests add RS::Sky to it, and the pass test expects FXAA to be folded
// into the final composition with this mask.
constexpr std::uint32_t editorFeatures = RS::Shadows | RS::IBL | RS::SSAO | RS::Bloom | RS::FXAA;

glm::vec3 unit(const glm::vec3& v) {
    return glm::normalize(v);
}

// A point on the ground whose way to the sun passes through the box (checked on the CPU).
glm::vec3 groundInBoxShadow() {
    // A point inside the box, offset from its centre. The test below confirms on the CPU that the
    // ray toward the sun crosses the box.
    const glm::vec3 inside = FixedScene::boxCenter + glm::vec3(0.35f, 0.3f, 0.3f);
    const glm::vec3 d = FixedScene::sunDirection;
    // The sun direction points down, so t = inside.y / −d.y reaches y = 0. For example, inside.y =
    // 1 and d.y = −0.5 give t = 2, and the result's y is 1 + 2 · (−0.5) = 0.
    return inside + d * (inside.y / -d.y);
}

bool rayHitsBox(const glm::vec3& origin, const glm::vec3& direction, const glm::vec3& center, const glm::vec3& half) {
    // Slab test. tMin starts at 0 so only hits ahead of the origin count, and 1e9 stands for an
    // unbounded far end.
    float tMin = 0.0f, tMax = 1e9f;
    for (int i = 0; i < 3; ++i) {
        // A ray parallel to a slab can hit only if its origin already lies between that slab's two
        // planes.
        if (std::abs(direction[i]) < 1e-9f) {
            if (std::abs(origin[i] - center[i]) > half[i]) return false;
            continue;
        }
        float t0 = (center[i] - half[i] - origin[i]) / direction[i];
        float t1 = (center[i] + half[i] - origin[i]) / direction[i];
        // Entry and exit are put in order, so rays with negative direction components work too.
        if (t0 > t1) std::swap(t0, t1);
        tMin = std::max(tMin, t0);
        tMax = std::min(tMax, t1);
    }
    // The ray meets the box when the intervals of all three slabs overlap. Touching counts,
    // because equality passes.
    return tMin <= tMax;
}

TEST_F(PipelineTest, SunShadesTheSphereAndTheBoxShadowsTheGroundWithoutAcne) {
    // sunDirection points away from the sun, so its negation points toward it.
    const glm::vec3 toSun = unit(-FixedScene::sunDirection);
    const glm::vec3 toCamera = unit(FixedScene::cameraPosition - FixedScene::sphereCenter);
    // The half-way vector between the sun and camera directions gives a sphere point that is both
    // lit and visible. farSide leans away from the sun but still faces the camera.
    const glm::vec3 sunSide = FixedScene::sphereCenter + unit(toSun + toCamera) * FixedScene::sphereRadius;
    const glm::vec3 farSide = FixedScene::sphereCenter + unit(toCamera - 0.8f * toSun) * FixedScene::sphereRadius;
    const glm::vec3 shadowed = groundInBoxShadow();
    // These CPU checks confirm that the two ground points really are inside and outside the box's
    // shadow, so a failure below points at the renderer rather than at the chosen points.
    ASSERT_TRUE(rayHitsBox(shadowed, toSun, FixedScene::boxCenter, FixedScene::boxHalfExtent));
    const glm::vec3 open(-0.2f, 0.0f, 1.6f);
    ASSERT_FALSE(rayHitsBox(open, toSun, FixedScene::boxCenter, FixedScene::boxHalfExtent));

    const auto withShadows = snap(settingsWith(RS::Shadows | RS::IBL));
    const auto withoutShadows = snap(settingsWith(RS::IBL));
    const float lit = meanLuminance(withShadows, pixelOf(sunSide));
    const float dark = meanLuminance(withShadows, pixelOf(farSide));
    EXPECT_GE(lit, 1.5f * dark) << lit << " vs " << dark;

    const float inShadow = meanLuminance(withShadows, pixelOf(shadowed));
    const float outside = meanLuminance(withShadows, pixelOf(open));
    EXPECT_LT(inShadow, 0.6f * outside) << inShadow << " vs " << outside;
    const float noShadow = meanLuminance(withoutShadows, pixelOf(shadowed));
    const float noShadowOutside = meanLuminance(withoutShadows, pixelOf(open));
    // Without shadows, both ground points must get nearly the same light. This shows that the
    // darkening measured above comes from the shadow and not from other shading.
    EXPECT_NEAR(noShadow / noShadowOutside, 1.0f, 0.05f) << noShadow << " vs " << noShadowOutside;

    // An open lit patch of ground is even: shadow acne would stripe it.
    const glm::ivec2 a = pixelOf({-2.6f, 0.0f, 1.2f}), b = pixelOf({-1.8f, 0.0f, 2.0f});
    // Spread is measured as (max − min) / mean over the screen rectangle between a and b, with a
    // limit of 3%.
    float lo = 1e30f, hi = 0.0f, sum = 0.0f;
    int n = 0;
    for (int y = std::min(a.y, b.y); y <= std::max(a.y, b.y); ++y) {
        for (int x = std::min(a.x, b.x); x <= std::max(a.x, b.x); ++x) {
            const float v = test::hdrLuminance(withShadows, x, y);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            sum += v;
            ++n;
        }
    }
    // The rectangle must cover enough pixels for the spread to mean anything.
    ASSERT_GT(n, 50);
    EXPECT_LT((hi - lo) / (sum / static_cast<float>(n)), 0.03f) << lo << ".." << hi;
}

TEST_F(PipelineTest, EveryFeatureSetGivesFiniteColourAndNoBlackLitPixel) {
    // Where geometry is: the depth image is below 1.
    RS depthMode = settingsWith(0);
    depthMode.outputMode = RS::OutputMode::Depth;
    // The depth snapshot is taken with no features enabled. It serves only as a mask of which
    // pixels hold geometry.
    const auto depth = snap(depthMode);
    const std::uint32_t featureSets[] = {
        0,
        RS::Shadows,
        RS::IBL,
        RS::Shadows | RS::IBL,
        RS::SSAO,
        RS::Bloom,
        RS::FXAA,
        editorFeatures,
        editorFeatures | RS::Sky,
    };
    for (std::uint32_t features : featureSets) {
        // Names the feature mask in any failure from this iteration.
        SCOPED_TRACE("features " + std::to_string(features));
        const auto image = snap(settingsWith(features));
        EXPECT_TRUE(test::allFinite(image));
        int black = 0;
        for (std::uint32_t y = 0; y < image.height; ++y) {
            for (std::uint32_t x = 0; x < image.width; ++x) {
                const std::uint8_t* p = image.pixel(x, y);
                // A depth byte below 250 (about 0.98 of the 8-bit range) marks geometry. A pixel
                // there counts as black only if all three colour bytes are exactly zero.
                if (depth.pixel(x, y)[0] < 250 && p[0] + p[1] + p[2] == 0) ++black;
            }
        }
        EXPECT_EQ(black, 0);
    }
}

TEST_F(PipelineTest, SixtyFourPointLightsTiledMatchTheLoopOverAllLights) {
    // A fixed seed keeps the 64 lights identical on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-3.0f, 3.0f), colour(0.2f, 1.0f);
    std::vector<const Light*> lights;
    for (int i = 0; i < 64; ++i) {
        Entity entity = scene->scene().createEntity("point");
        // Lights spread over x in −3..3 and z in −1..2 (across · 0.5 + 0.5), all 0.3 above the
        // ground.
        entity.getComponent<Transform>()->setPosition({across(random), 0.3f, across(random) * 0.5f + 0.5f});
        Light* light = entity.addComponent<Light>();
        light->kind = Light::Point;
        light->colour = {colour(random), colour(random), colour(random)};
        light->intensity = 0.6f;
        lights.push_back(light);
    }
    // The scene's own list is kept so it can be restored after each comparison.
    const std::vector<const Light*> sceneLights = scene->lights();
    // lights() returns a reference, so this replaces the scene's lights with just the 64 point
    // lights.
    scene->lights() = lights;
    RS settings = settingsWith(0);
    settings.tonemap = RS::Tonemap::Reinhard;
    const auto tiled = snap(settings);
    // All 64 lights must reach the frame's light list, or the comparison below would not cover
    // them all.
    EXPECT_EQ(renderer->lastFrameLights().size(), 64u);
    // The same frame is rendered again with the loop over all lights, then tiled lighting is
    // switched back on for later snaps.
    renderer->setTiledLighting(false);
    const auto loop = snap(settings);
    renderer->setTiledLighting(true);
    scene->lights() = sceneLights;
    int worst = 0;
    for (std::size_t i = 0; i < tiled.rgba.size(); ++i) {
        worst = std::max(worst, std::abs(int(tiled.rgba[i]) - int(loop.rgba[i])));
    }
    // Every byte of the two images may differ by at most 2.
    EXPECT_LE(worst, 2);
    // The lights do reach the image.
    RS none = settings;
    // With no lights at all, this image shows how much the 64 lights add at the ground point.
    scene->lights() = {};
    const auto dark = snap(none);
    scene->lights() = sceneLights;
    const glm::ivec2 ground = pixelOf({0.0f, 0.0f, 1.0f});
    EXPECT_GT(meanLuminance(tiled, ground), meanLuminance(dark, ground) + 0.05f);
}

// A bar of two bones: the upper half follows bone 1. Slots 2 and 3 of every vertex are
// unused (joint 127, weight 0).
class SkinnedBar final : public RenderMesh {
public:
    // 56 bytes: two vec3 (24), four int32 (16) and four floats (16). This matches the stride of
    // Float3 + Float3 + Int4 + Float4 and is checked by the static_assert below.
    struct Vertex {
        glm::vec3 position, normal;
        std::int32_t joints[4];
        float weights[4];
    };
    explicit SkinnedBar(RenderContext& context, std::shared_ptr<MaterialAsset> material)
        : context_(context), material_(std::move(material)) {
        format_.addAttribute(locationPosition, VertexAttributeType::Float3)
            .addAttribute(locationNormal, VertexAttributeType::Float3)
            .addAttribute(locationJoints, VertexAttributeType::Int4)
            .addAttribute(locationWeights, VertexAttributeType::Float4);
        // A 0.2 × 1 × 0.2 box standing on the origin; corners above y = 0.5 follow bone 1.
        const glm::vec3 normals[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
        std::vector<Vertex> vertices;
        std::vector<std::uint32_t> indices;
        for (const glm::vec3& n : normals) {
            // u lies in the face: along z for the top and bottom faces, and along the horizontal
            // tangent for the sides. v = n × u completes the pair. For n = (1, 0, 0), u = (0, 0,
            // 1) and v = (0, −1, 0).
            const glm::vec3 u = std::abs(n.y) > 0.5f ? glm::vec3(0, 0, n.y) : glm::vec3(-n.z, 0, n.x);
            const glm::vec3 v = glm::cross(n, u);
            const auto base = static_cast<std::uint32_t>(vertices.size());
            const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
            for (const auto& c : corners) {
                // The unit-cube corner n + u·c0 + v·c1 is scaled to half sizes 0.1, 0.5, 0.1 and
                // raised by 0.5. Top-face corners reach y = 1 and bottom ones y = 0.
                const glm::vec3 p = (n + u * c[0] + v * c[1]) * glm::vec3(0.1f, 0.5f, 0.1f) + glm::vec3(0, 0.5f, 0);
                // Every corner sits at y = 0 or y = 1, never at 0.5, so each corner is bound
                // entirely to bone 0 or to bone 1.
                const std::int32_t joint = p.y > 0.5f ? 1 : 0;
                vertices.push_back({p, n, {joint, 127, 127, 127}, {1.0f, 0.0f, 0.0f, 0.0f}});
            }
            // Two triangles per face, 0-1-2 and 0-2-3, giving 24 vertices and 36 indices.
            indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        static_assert(sizeof(Vertex) == 56);
        vertexBuffer_ = context.createVertexBuffer(format_.stride(), vertices.size(), vertices.data());
        // 4-byte indices, matching std::uint32_t.
        indexBuffer_ = context.createIndexBuffer(4, indices.size(), indices.data());
        range_ = {0, static_cast<std::uint32_t>(vertices.size()), 0, static_cast<std::uint32_t>(indices.size())};
    }
    // The buffers are freed through the stored context, so the bar must be destroyed before that
    // context.
    ~SkinnedBar() override {
        context_.destroy(vertexBuffer_);
        context_.destroy(indexBuffer_);
    }
    std::size_t subMeshCount() const override { return 1; }
    std::shared_ptr<MaterialAsset> subMeshMaterial(std::size_t) const override { return material_; }
    // The bounds reach up to y = 2, which covers the top being lifted by bone 1. The test lifts it
    // by 0.5, to y = 1.5.
    BoundingBox bounds() const override { return {{-0.1f, 0.0f, -0.1f}, {0.1f, 2.0f, 0.1f}}; }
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

TEST_F(PipelineTest, SkinnedBarBendsAsItsBonesAndTooLargeSkeletonStaysInBindPose) {
    Material::Description d;
    d.name = "red";
    d.fragmentCode = "void _executeUserCode(inout Material material) { material.baseColor = vec3(1.0, 0.0, 0.0); }\n";
    auto bar = std::make_shared<SkinnedBar>(*context, std::make_shared<Material>(std::move(d)));
    const glm::vec3 at(-2.4f, 0.0f, 1.5f);
    // 200 identity matrices give storage for the oversized boneCount set later. With boneCount 2,
    // only the first two are read.
    std::vector<glm::mat4> bones(200, glm::mat4(1.0f));
    Renderable r;
    r.mesh = bar;
    r.material = bar->subMeshMaterial(0);
    r.modelMatrix = glm::translate(glm::mat4(1.0f), at);
    // The world bounds follow the model matrix only. They are computed once and not updated when
    // the bones move.
    r.worldBounds = bar->bounds().transformed(r.modelMatrix);
    r.boneMatrices = bones.data();
    r.boneCount = 2;
    scene->renderables().push_back(r);
    RS baseColor = settingsWith(0);
    baseColor.outputMode = RS::OutputMode::BaseColor;
    auto isRed = [](const SnapshotImages& image, glm::ivec2 p) {
        const std::uint8_t* c = image.pixel(static_cast<std::uint32_t>(p.x), static_cast<std::uint32_t>(p.y));
        return c[0] > 200 && c[1] < 60 && c[2] < 60;
    };
    // lower lies at height 0.3, inside the resting bar of height 1. raised, at 1.3, is covered
    // only once bone 1 lifts the top face to 1.5.
    const glm::ivec2 lower = pixelOf(at + glm::vec3(0, 0.3f, 0)), raised = pixelOf(at + glm::vec3(0, 1.3f, 0));

    const auto rest = snap(baseColor);
    EXPECT_TRUE(isRed(rest, lower));
    EXPECT_FALSE(isRed(rest, raised));

    // Moves only the upper corners up by 0.5, stretching the bar.
    bones[1] = glm::translate(glm::mat4(1.0f), {0.0f, 0.5f, 0.0f});
    scene->renderables().back().boneMatrices = bones.data();
    const auto posed = snap(baseColor);
    EXPECT_TRUE(isRed(posed, lower));
    EXPECT_TRUE(isRed(posed, raised)) << "the upper half follows bone 1";

    test::LogCapture log;
    // More bones than the renderer's bone block holds, so the bar falls back to its bind pose and
    // the raised point is uncovered again.
    scene->renderables().back().boneCount = 200;
    const auto tooMany = snap(baseColor);
    EXPECT_FALSE(isRed(tooMany, raised)) << "more bones than the block holds: bind pose";
    // A second frame with the same renderable must not log again: the message is expected exactly
    // once.
    snap(baseColor);
    EXPECT_EQ(log.count("drawn in its bind pose"), 1u);
    // Removes the bar so the scene is as it was before this test.
    scene->renderables().pop_back();
}

TEST_F(PipelineTest, SsaoDarkensTheCreaseAndBloomBrightensAroundTheEmitter) {
    const auto plain = snap(settingsWith(RS::Shadows | RS::IBL));
    const auto occluded = snap(settingsWith(RS::Shadows | RS::IBL | RS::SSAO));
    // A point near the base of the box, on its +z side, close to where the box meets the ground.
    const glm::ivec2 crease = pixelOf(FixedScene::boxCenter + glm::vec3(0.0f, -0.45f, 0.56f));
    const glm::ivec2 open = pixelOf({-2.2f, 0.0f, 1.8f});
    // Radius 0 compares just the single pixel at the crease.
    EXPECT_LT(meanLuminance(occluded, crease, 0), 0.9f * meanLuminance(plain, crease, 0));
    EXPECT_NEAR(meanLuminance(occluded, open) / meanLuminance(plain, open), 1.0f, 0.02f);

    const auto bloomed = snap(settingsWith(RS::Shadows | RS::IBL | RS::Bloom));
    const glm::ivec2 emitter = pixelOf(FixedScene::emissiveCenter);
    const glm::ivec2 edge = pixelOf(FixedScene::emissiveCenter + glm::vec3(0, FixedScene::emissiveRadius, 0));
    // The emitter's on-screen radius, from its centre pixel to its top, with a minimum of 2. The
    // probes sit two radii above and two radii to the left, outside the emitter itself.
    const int radius = std::max(emitter.y - edge.y, 2);
    for (glm::ivec2 around : {emitter + glm::ivec2(0, -2 * radius), emitter + glm::ivec2(-2 * radius, 0)}) {
        // Bloom must add at least 1% of luminance there.
        EXPECT_GT(meanLuminance(bloomed, around, 0), 1.01f * meanLuminance(plain, around, 0));
    }
    // Far away bloom changes little.
    EXPECT_NEAR(meanLuminance(bloomed, open) / meanLuminance(plain, open), 1.0f, 0.05f);
}

TEST_F(PipelineTest, SkyShowsBehindTheSceneOnlyWithTheSkySwitch) {
    const auto withSky = snap(settingsWith(RS::IBL | RS::Sky));
    const auto withoutSky = snap(settingsWith(RS::IBL));
    // (160, 3) is at the top centre of the 320 × 180 frame, where this test expects only
    // background.
    EXPECT_GT(meanLuminance(withSky, {160, 3}), 0.1f);
    EXPECT_EQ(meanLuminance(withoutSky, {160, 3}), 0.0f) << "the background keeps the clear colour";
    // The scene is in front of the sky.
    const glm::ivec2 sphere = pixelOf(FixedScene::sphereCenter);
    // The sky must not cover the sphere: its luminance is the same with and without the sky,
    // within 1e-3.
    EXPECT_NEAR(meanLuminance(withSky, sphere), meanLuminance(withoutSky, sphere), 1e-3f);
}

TEST_F(PipelineTest, EveryOutputModeRendersEvenWithoutItsFeature) {
    test::LogCapture log;
    // Modes 0 to 14 are used as they are. The last pass, mode 15, sets the out-of-range value 99
    // instead.
    for (std::uint32_t mode = 0; mode <= 15; ++mode) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        RS settings = settingsWith(RS::Shadows | RS::IBL); // neither SSAO nor bloom
        settings.outputMode = static_cast<RS::OutputMode>(mode == 15 ? 99 : mode);
        const auto image = snap(settings);
        if (mode == static_cast<std::uint32_t>(RS::OutputMode::Metallic)) {
            continue; // nothing in the scene is metallic: a black image is right
        }
        bool varies = false;
        // Starting at byte 4, each colour byte is compared with the same channel of pixel 0, and
        // alpha bytes (i % 4 == 3) are skipped. Any difference means the image is not one flat
        // colour.
        for (std::size_t i = 4; i < image.rgba.size() && !varies; ++i) {
            varies = i % 4 != 3 && image.rgba[i] != image.rgba[i % 4];
        }
        EXPECT_TRUE(varies) << "an image with content";
    }
    // No mode may abort the frame, including one whose feature is switched off.
    EXPECT_FALSE(log.contains("Frame not rendered")) << log.text();
    // An unknown mode shows the final image.
    RS unknown = settingsWith(RS::IBL);
    unknown.outputMode = static_cast<RS::OutputMode>(99);
    RS final = settingsWith(RS::IBL);
    // An unknown mode must give byte-for-byte the same image as the default output mode.
    EXPECT_EQ(snap(unknown).rgba, snap(final).rgba);
}

TEST_F(PipelineTest, OddSizesAndResizesRunClean) {
    test::LogCapture log;
    RS settings = settingsWith(editorFeatures | RS::Sky);
    // Runs from 1 × 1 and odd sizes up to 333 × 197 and back. 333 × 197 is visited twice, with
    // smaller extents in between.
    for (Extent2D extent : {Extent2D{1, 1}, Extent2D{10, 10}, Extent2D{333, 197}, Extent2D{320, 180}, Extent2D{64, 36},
                            Extent2D{333, 197}}) {
        SCOPED_TRACE(std::to_string(extent.width) + "x" + std::to_string(extent.height));
        const auto image = snap(settings, extent);
        EXPECT_TRUE(test::allFinite(image));
    }
    // LogCapture prints levels in brackets, so this matches any error-level message.
    EXPECT_FALSE(log.contains("[error]")) << log.text();
}

TEST_F(PipelineTest, PassesOfTheEditorsFeaturesAndFallbacks) {
    RS settings = settingsWith(editorFeatures);
    snap(settings);
    // lastExecutedPasses lists the passes of the most recent frame, so each check reads the frame
    // rendered just before it.
    auto ran = [&](const std::string& name) {
        const auto& passes = renderer->lastExecutedPasses();
        return std::find(passes.begin(), passes.end(), name) != passes.end();
    };
    // The translucent pane's lighting reads the tiles' light lists. The HDR image is captured,
    // so bloom keeps its own pass; the final composition anti-aliases.
    for (const char* pass : {"CSM #0", "CSM #3", "UploadCascades", "GBuffer Pass", "CullLights", "WeightedBlended OIT",
                             "TransparencyComposition", "SSAO", "Vertical", "DeferredLighting Pass", "Bloom",
                             "Tonemapping", "FinalComposition"}) {
        EXPECT_TRUE(ran(pass)) << pass;
    }
    for (const char* pass : {"Skybox Pass", "Reflections", "Vignette", "DebugVPL", "VisualizeCascades", "FXAA"}) {
        EXPECT_FALSE(ran(pass)) << pass;
    }
    // Something drawn over the anti-aliased image: FXAA runs before it.
    settings.debugFlags = RS::VisualizeCascadeSplits;
    snap(settings);
    EXPECT_TRUE(ran("FXAA"));
    settings.debugFlags = 0;
    // Nothing translucent and no point or spot light: no translucency passes and no culling.
    std::vector<Renderable> opaque;
    for (const Renderable& r : scene->renderables()) {
        const auto* material = dynamic_cast<const Material*>(r.material.get());
        // Keeps each renderable whose material is not a Material, or is a Material that is not
        // transparent.
        if (!material || material->blendMode() != BlendMode::Transparent) opaque.push_back(r);
    }
    // At least one translucent renderable must have been dropped, or the checks below would prove
    // nothing.
    ASSERT_LT(opaque.size(), scene->renderables().size());
    // render is called directly with the filtered list, because the scene itself still holds the
    // translucent renderables.
    renderer->render(settings, test::pipelineExtent, scene->bounds(), scene->camera(), opaque, scene->lights(), 0.016f);
    for (const char* pass : {"WeightedBlended OIT", "TransparencyComposition", "BuildFrustums", "CullLights"}) {
        EXPECT_FALSE(ran(pass)) << pass;
    }
    EXPECT_TRUE(ran("DeferredLighting Pass"));
    // ... unless an output mode shows the translucent layer.
    settings.outputMode = RS::OutputMode::Reveal;
    renderer->render(settings, test::pipelineExtent, scene->bounds(), scene->camera(), opaque, scene->lights(), 0.016f);
    EXPECT_TRUE(ran("WeightedBlended OIT"));
    settings.outputMode = RS::OutputMode::FinalImage;
    // The bright-colour chain lives for its output mode even with bloom off.
    settings = settingsWith(RS::IBL);
    settings.outputMode = RS::OutputMode::BrightColor;
    snap(settings);
    EXPECT_TRUE(ran("Upsample"));
    EXPECT_FALSE(ran("Bloom"));
    // No shadow-casting sun: the dummy maps, no cascade passes.
    scene->sun().castsShadows = false;
    snap(settingsWith(editorFeatures));
    scene->sun().castsShadows = true;
    EXPECT_FALSE(ran("CSM #0"));
    EXPECT_TRUE(ran("UploadCascades"));
}

TEST_F(PipelineTest, DegenerateTransformsAndLightsStayFinite) {
    auto mesh = PrimitiveMesh::box(*context, glm::vec3(0.3f), makeColorMaterial({0.2f, 0.8f, 0.2f}));
    // Zero scale: the normal matrix is zero (never NaN); the fragment falls back to the face normal.
    scene->add(mesh, glm::scale(glm::translate(glm::mat4(1.0f), {2.4f, 0.3f, 1.6f}), glm::vec3(0.0f, 1.0f, 1.0f)));
    // Mirrored: drawn with its outside showing, lit like the unmirrored twin.
    scene->add(mesh, glm::scale(glm::translate(glm::mat4(1.0f), {-2.4f, 0.3f, 0.4f}), glm::vec3(-1.0f, 1.0f, 1.0f)));
    // The unmirrored twin at z = 1.6, compared below with the mirrored box at z = 0.4.
    scene->add(mesh, glm::translate(glm::mat4(1.0f), {-2.4f, 0.3f, 1.6f}));
    // A sun straight down.
    Transform* sunTransform = scene->sun().getEntity().getComponent<Transform>();
    // The look direction and the up vector are parallel here, which is the degenerate case for
    // building a basis.
    sunTransform->lookAt(glm::vec3(0.0f, -1.0f, 0.0f), glm::vec3(0, 1, 0));
    const auto image = snap(settingsWith(editorFeatures | RS::Sky));
    EXPECT_TRUE(test::allFinite(image));
    const glm::vec3 top(0.0f, 0.3f, 0.0f);
    // The tops of the mirrored and unmirrored boxes must be lit alike, within 0.1.
    EXPECT_NEAR(meanLuminance(image, pixelOf(glm::vec3(-2.4f, 0.3f, 0.4f) + top)),
                meanLuminance(image, pixelOf(glm::vec3(-2.4f, 0.3f, 1.6f) + top)), 0.1f);
    // A point 0.3 in +z from the mirrored box's centre, where the test expects its front face.
    const glm::ivec2 mirroredFront = pixelOf({-2.4f, 0.3f, 0.7f});
    RS baseColor = settingsWith(0);
    baseColor.outputMode = RS::OutputMode::BaseColor;
    const auto colours = snap(baseColor);
    const std::uint8_t* c = colours.pixel(static_cast<std::uint32_t>(mirroredFront.x), static_cast<std::uint32_t>(mirroredFront.y));
    // The material is (0.2, 0.8, 0.2), so green must exceed red by more than 60 of 255 where that
    // face shows.
    EXPECT_GT(c[1], c[0] + 60) << "the mirrored box's front face is drawn";
}

TEST_F(PipelineTest, ScreenshotOfTheFixedScene) {
    // The old scene is freed before a new one with point and spot lights is built on the same
    // context.
    scene.reset();
    FixedSceneOptions options;
    options.skyImageWidth = 256;
    options.pointLights = true;
    options.spotLight = true;
    scene = std::make_unique<FixedScene>(*context, options);
    renderer->setSkybox(*scene->sky()); // again: the old maps are released
    // Rendered at 640 × 360, and the PNG below is given the same size.
    const auto image = snap(settingsWith(editorFeatures | RS::Sky), {640, 360});
    test::PixelImage png;
    png.width = 640;
    png.height = 360;
    png.rgba = image.rgba;
    // Written under the working directory's screenshots folder; writePng creates that folder if
    // needed.
    ASSERT_TRUE(test::writePng(std::filesystem::current_path() / "screenshots" / "deferred_pipeline.png", png));
}

TEST_F(PipelineTest, RendererShutdownLeaksNothing) {
    test::LogCapture log;
    {
        // A second renderer on the same context. It is destroyed at the end of the block, so its
        // shutdown messages fall within the log capture.
        WorldRenderer second(*context, test::smallImageLighting());
        second.setSkybox(*scene->sky());
        // The skybox is set twice, so the maps from the first call must be released.
        second.setSkybox(*scene->sky());
        // Two frames at 64 × 36.
        renderSnapshot(*context, second, *scene, settingsWith(editorFeatures | RS::Sky), {64, 36}, 2);
    }
    // Any message mentioning a leak, or any error-level message, fails the test.
    EXPECT_FALSE(log.contains("leak")) << log.text();
    EXPECT_FALSE(log.contains("[error]")) << log.text();
}

} // namespace
} // namespace ilx
