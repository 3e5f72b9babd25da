/*
 * Renders a small scene through WorldRenderer on the shared GL window, then checks read-back
 * pixels and the renderer's counters. Cases cover a lit box over a ground plane, debug-draw
 * overlays, wireframe, transient-target reuse across resizes, broken materials, light culling,
 * imported materials, debug-draw queue draining, bad engine shader files and leak-free shutdown.
 * SetUp builds a context, renderer, camera, directional sun and two renderables for each test.
 * TearDown shuts debug draw down first, then drops renderables and meshes before the renderer and
 * context that created their GL objects. Helpers project world points to top-left pixel
 * coordinates and search for exact colours near a pixel.
 */
#include "GlTestHarness.h"
#include "LogCapture.h"

#include "engine/src/gizmo/DDRenderInterfaceCoreGL.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/PrimitiveMesh.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "engine/src/resources/ImportedMaterial.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>

#include <unistd.h>

namespace ilx {
namespace {

// The harness window is square; the camera's aspect of 1 and every extent below rely on that.
constexpr int size = test::glTestWindowSize;

// With no code given, the user snippet sets baseColor from the colour printed by std::to_string,
// for example 0.800000. Otherwise the code is used verbatim, which lets a test inject invalid
// GLSL.
std::shared_ptr<Material> litMaterial(const glm::vec3& color, const std::string& code = {}) {
    Material::Description d;
    d.name = "test";
    d.shadingModel = ShadingModel::DefaultLit;
    d.fragmentCode = code.empty() ? "void _executeUserCode(inout Material material) { material.baseColor = vec3(" +
                                        std::to_string(color.r) + ", " + std::to_string(color.g) + ", " +
                                        std::to_string(color.b) + "); }\n"
                                  : code;
    return std::make_shared<Material>(std::move(d));
}

Renderable renderableOf(const std::shared_ptr<PrimitiveMesh>& mesh, const glm::mat4& model) {
    Renderable r;
    r.mesh = mesh;
    // Takes submesh 0's material; bounds are transformed to world space for culling.
    r.material = mesh->subMeshMaterial(0);
    r.modelMatrix = model;
    r.worldBounds = mesh->bounds().transformed(model);
    return r;
}

// Top-left pixel coordinates of a world point.
glm::vec2 project(const glm::mat4& viewProjection, const glm::vec3& p) {
    const glm::vec4 clip = viewProjection * glm::vec4(p, 1.0f);
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    // Example: NDC (0, 0) maps to the window centre, and NDC y = 1 maps to row 0 because the image
    // counts rows from the top.
    return {(ndc.x * 0.5f + 0.5f) * size, size - (ndc.y * 0.5f + 0.5f) * size};
}

// Whether the exact colour appears within `radius` pixels of `at`.
bool colorNear(const test::PixelImage& image, glm::vec2 at, const std::uint8_t (&rgb)[3], int radius = 1) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            // Truncation to int picks the pixel containing the point; the window then spans radius
            // pixels either side.
            const int x = static_cast<int>(at.x) + dx, y = static_cast<int>(at.y) + dy;
            // Pixels outside the image are skipped instead of failing the search.
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            const std::uint8_t* p = image.at(x, y);
            // Only exact matches count, so filtered or anti-aliased edges do not; the callers
            // switch FXAA off for this reason.
            if (p[0] == rgb[0] && p[1] == rgb[1] && p[2] == rgb[2]) return true;
        }
    }
    return false;
}

class WorldRendererTest : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        setShaderDirectories({VORNIX_ENGINE_SHADER_DIR});
        context = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
        renderer = std::make_unique<WorldRenderer>(*context);

        Entity cameraEntity = scene.createEntity("camera");
        camera = cameraEntity.addComponent<PerspectiveCamera>();
        camera->setPerspective(60.0f, 1.0f, 0.1f, 100.0f);
        camera->setView(glm::lookAt(glm::vec3(0, 2.5f, 6), glm::vec3(0, 0.5f, 0), glm::vec3(0, 1, 0)));

        Entity sunEntity = scene.createEntity("sun");
        // Points the sun down and slightly forward, so the box top faces it.
        sunEntity.getComponent<Transform>()->lookAt(glm::vec3(0.3f, -1.0f, -0.5f), glm::vec3(0, 1, 0));
        sun = sunEntity.addComponent<Light>();
        sun->kind = Light::Directional;
        sun->intensity = 3.0f;

        box = PrimitiveMesh::box(*context, glm::vec3(0.5f), litMaterial({0.8f, 0.8f, 0.8f}));
        ground = PrimitiveMesh::plane(*context, 5.0f, litMaterial({0.3f, 0.35f, 0.3f}));
        // A half-extent of 0.5 lifted by 0.5 rests the box on the ground plane.
        renderables = {renderableOf(box, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0.5f, 0))),
                       renderableOf(ground, glm::mat4(1.0f))};
    }
    void TearDown() override {
        // Debug draw was initialised with a pointer to debugDraw, so it is shut down before that
        // object goes away.
        dd::shutdown();
        debugDraw.reset();
        renderables.clear();
        box.reset();
        ground.reset();
        renderer.reset();
        context.reset();
        GlTest::TearDown();
    }

    void renderFrame(const RenderSettings& settings, Extent2D extent = {size, size}, float dtS = 1.0f / 60.0f) {
        // Scene bounds are left empty and only the sun is passed.
        renderer->render(settings, extent, BoundingBox{}, *camera, renderables, {sun}, dtS);
    }

    Scene scene;
    PerspectiveCamera* camera = nullptr;
    Light* sun = nullptr;
    std::unique_ptr<RenderContext> context;
    std::unique_ptr<WorldRenderer> renderer;
    std::unique_ptr<DDRenderInterfaceCoreGL> debugDraw;
    std::shared_ptr<PrimitiveMesh> box, ground;
    std::vector<Renderable> renderables;
};

TEST_F(WorldRendererTest, LitBoxWithDebugShapesScreenshot) {
    debugDraw = std::make_unique<DDRenderInterfaceCoreGL>(context.get());
    renderer->setDebugDrawInterface(debugDraw.get());
    dd::initialise(debugDraw.get());
    // Captured once to project the same points the overlays were placed at.
    const glm::mat4 viewProjection = camera->getViewProjection();

    // Behind the box: the depth-tested red line is hidden, the green one is drawn over it.
    dd::line({-0.3f, 0.5f, -1.0f}, {0.3f, 0.5f, -1.0f}, dd::colors::Red, 0, true);
    dd::line({-0.3f, 0.3f, -1.0f}, {0.3f, 0.3f, -1.0f}, dd::colors::Green, 0, false);
    const glm::vec3 triadOrigin(1.6f, 0.05f, 1.2f);
    dd::axisTriad(glm::translate(glm::mat4(1.0f), triadOrigin), 0.08f, 0.6f, 0, false);
    const glm::vec3 textAnchor(-1.8f, 0.0f, 1.5f);
    dd::projectedText("ILX", textAnchor, dd::colors::White, viewProjection, 0, 0, size, size);

    RenderSettings settings;
    settings.debugFlags = RenderSettings::DebugDraw;
    settings.renderFeatures &= ~RenderSettings::FXAA; // the overlay's exact colours are checked
    renderFrame(settings);
    const test::PixelImage image = test::readBackBuffer(size, size);
    const std::filesystem::path png = std::filesystem::current_path() / "screenshots" / "world_renderer_lit_box.png";
    ASSERT_TRUE(test::writePng(png, image));
    test::sharedGlWindow().swapBuffers();

    // The box is lit: its top (facing the light) brighter than the unlit background.
    const glm::vec2 top = project(viewProjection, {0.0f, 1.0f, 0.0f});
    // Two rows below the projected top centre keeps the sample inside the top face.
    const std::uint8_t* topPixel = image.at(static_cast<int>(top.x), static_cast<int>(top.y) + 2);
    EXPECT_GT(topPixel[0], 60);
    const std::uint8_t* sky = image.at(5, 5);
    EXPECT_EQ(sky[0] + sky[1] + sky[2], 0) << "nothing drawn at the top corner";
    const glm::vec2 groundPoint = project(viewProjection, {-2.0f, 0.0f, 3.0f});
    EXPECT_GT(image.at(static_cast<int>(groundPoint.x), static_cast<int>(groundPoint.y))[1], 20);

    // dd::colors::Green is (0, 128, 0); full green is the triad's y axis colour.
    const std::uint8_t red[3] = {255, 0, 0}, green[3] = {0, 128, 0}, lime[3] = {0, 255, 0}, blue[3] = {0, 0, 255};
    // About eleven sample points across the middle of the lines, 0.05 apart.
    for (float x = -0.25f; x <= 0.25f; x += 0.05f) {
        EXPECT_FALSE(colorNear(image, project(viewProjection, {x, 0.5f, -1.0f}), red)) << "red line behind the box at " << x;
        EXPECT_TRUE(colorNear(image, project(viewProjection, {x, 0.3f, -1.0f}), green)) << "green line at " << x;
    }
    // The triad arms are 0.6 long, so 0.25 along each axis lies on the x, y or z arm: red, full
    // green and blue.
    EXPECT_TRUE(colorNear(image, project(viewProjection, triadOrigin + glm::vec3(0.25f, 0, 0)), red));
    EXPECT_TRUE(colorNear(image, project(viewProjection, triadOrigin + glm::vec3(0, 0.25f, 0)), lime));
    EXPECT_TRUE(colorNear(image, project(viewProjection, triadOrigin + glm::vec3(0, 0, 0.25f)), blue));

    // The text's glyphs lie in the cells right and below its anchor, and nowhere left of it.
    const glm::vec2 anchor = project(viewProjection, textAnchor);
    auto whiteIn = [&](int x0, int y0, int w, int h) {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y0 + h, size); ++y)
            for (int x = std::max(x0, 0); x < std::min(x0 + w, size); ++x)
                n += image.at(x, y)[0] > 240 && image.at(x, y)[1] > 240 && image.at(x, y)[2] > 240;
        return n;
    };
    // A 36x16 block right of and below the anchor must hold over 30 near-white pixels; an 18x16
    // block ending 2 pixels left of it must hold none.
    EXPECT_GT(whiteIn(static_cast<int>(anchor.x), static_cast<int>(anchor.y), 36, 16), 30);
    EXPECT_EQ(whiteIn(static_cast<int>(anchor.x) - 20, static_cast<int>(anchor.y), 18, 16), 0);
    EXPECT_EQ(dd::queuedLineCount(), 0u) << "duration-0 shapes live one frame";

    // A minimised window (zero extent) draws nothing but still drops what has expired.
    dd::line({0, 0, 0}, {1, 0, 0}, dd::colors::Red);
    // Extent 0x0 draws nothing, but the queued line must still be consumed.
    renderFrame(settings, {0, 0});
    EXPECT_EQ(dd::queuedLineCount(), 0u);
}

TEST_F(WorldRendererTest, WireframeDrawsEdgesAndNoSurfaces) {
    RenderSettings settings;
    settings.debugFlags = RenderSettings::Wireframe;
    settings.renderFeatures &= ~RenderSettings::FXAA;
    // Wireframe mode with FXAA off, so the edge colour is exactly cyan.
    renderFrame(settings);
    const test::PixelImage image = test::readBackBuffer(size, size);
    test::sharedGlWindow().swapBuffers();
    const glm::mat4 viewProjection = camera->getViewProjection();
    const std::uint8_t cyan[3] = {0, 255, 255};
    // An edge of the box's top face, and of the ground.
    EXPECT_TRUE(colorNear(image, project(viewProjection, {0.0f, 1.0f, 0.5f}), cyan, 2));
    // The middle of the box's front face shows no surface, only the ground's diagonal or nothing.
    const glm::vec2 face = project(viewProjection, {0.2f, 0.6f, 0.5f});
    const std::uint8_t* p = image.at(static_cast<int>(face.x), static_cast<int>(face.y));
    EXPECT_EQ(p[0], 0);
}

// The first frame creates the transient textures; same-size frames must create none. Doubling the
// width at 0.1 s per frame must release every one of the first frame's textures at about 1 s, and
// a zero-width frame must create nothing.
TEST_F(WorldRendererTest, SameSizeFramesCreateNoTransientsAndResizeFreesOldOnesASecondLater) {
    RenderSettings settings;
    renderFrame(settings);
    const std::size_t afterFirst = renderer->transientResources().texturesCreated();
    EXPECT_GT(afterFirst, 0u);
    for (int i = 0; i < 3; ++i) renderFrame(settings);
    EXPECT_EQ(renderer->transientResources().texturesCreated(), afterFirst);
    const std::size_t releasedBefore = renderer->transientResources().texturesReleased();
    float elapsedS = 0.0f;
    // Growing: the old targets are within the idle budget, so they wait out their second. Twice
    // the width changes every target's shape, down to the smallest bloom level and the tile grid.
    while (renderer->transientResources().texturesReleased() == releasedBefore && elapsedS < 3.0f) {
        // dt 0.1 advances the pool's idle clock faster than real frames would, so about ten frames
        // reach one second.
        renderFrame(settings, {size * 2, size}, 0.1f);
        elapsedS += 0.1f;
    }
    EXPECT_NEAR(elapsedS, 1.0f, 0.15f);
    EXPECT_EQ(renderer->transientResources().texturesReleased() - releasedBefore, afterFirst);
    // A zero extent renders nothing and creates nothing.
    const std::size_t created = renderer->transientResources().texturesCreated();
    renderFrame(settings, {0, size});
    EXPECT_EQ(renderer->transientResources().texturesCreated(), created);
}

TEST_F(WorldRendererTest, BrokenMaterialIsReportedOnceAndFramesKeepRunning) {
    test::LogCapture log;
    // Invalid GLSL in the user code must be reported once across three frames, while the rest of
    // the scene keeps drawing.
    auto broken = PrimitiveMesh::box(*context, glm::vec3(0.2f), litMaterial({}, "this is not GLSL;\n"));
    renderables.push_back(renderableOf(broken, glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 0.2f, 1.0f))));
    RenderSettings settings;
    for (int i = 0; i < 3; ++i) renderFrame(settings);
    EXPECT_EQ(log.count("cannot be drawn"), 1u);
    const test::PixelImage image = test::readBackBuffer(size, size);
    test::sharedGlWindow().swapBuffers();
    const glm::vec2 top = project(camera->getViewProjection(), {0.0f, 1.0f, 0.0f});
    EXPECT_GT(image.at(static_cast<int>(top.x), static_cast<int>(top.y) + 2)[0], 60) << "the good box still draws";
    // Removed so TearDown and later frames see only the fixture's two renderables.
    renderables.pop_back();
}

// Of six lights, three must survive culling, in order: the sun, the near point light, and the 120°
// spot. The dim point, the one behind the camera and the narrow spot facing away are dropped. A
// renderable whose bounds contain NaN must be skipped without breaking the frame.
TEST_F(WorldRendererTest, LightsAreCulledAndNonFiniteBoxesSkipped) {
    auto addLight = [&](const char* name, int kind, const glm::vec3& position, const glm::vec3& target,
                        float intensity, float outerDeg = 45.0f) {
        Entity entity = scene.createEntity(name);
        auto* transform = entity.getComponent<Transform>();
        transform->setPosition(position);
        transform->lookAt(target, glm::vec3(0, 1, 0));
        Light* light = entity.addComponent<Light>();
        light->kind = kind;
        light->intensity = intensity;
        light->outerConeDeg = outerDeg;
        // The inner cone never exceeds the outer one: 30° unless the outer cone is smaller.
        light->innerConeDeg = std::min(30.0f, outerDeg);
        return light;
    };
    const std::vector<const Light*> lights = {
        sun,
        addLight("near point", Light::Point, {0, 1, 1}, {0, 0, 0}, 2.0f),
        addLight("dim point", Light::Point, {0, 1, 1}, {0, 0, 0}, 0.01f),
        addLight("far behind", Light::Point, {0, 0, 80}, {0, 0, 90}, 1.0f),
        addLight("spot away", Light::Spot, {0, 2.5f, 9}, {0, 2.5f, 20}, 2.0f, 30.0f),
        addLight("wide spot away", Light::Spot, {0, 2.5f, 9}, {0, 2.5f, 20}, 2.0f, 120.0f),
    };
    Renderable broken = renderables[0];
    broken.worldBounds.max.x = std::numeric_limits<float>::quiet_NaN();
    renderables.push_back(broken);
    renderer->render(RenderSettings{}, {size, size}, BoundingBox{}, *camera, renderables, lights, 0.016f);
    renderables.pop_back();
    // The packed lights of the last render call.
    const auto& kept = renderer->lastFrameLights();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].kind, 0u);
    EXPECT_EQ(kept[0].innerConeAngleRad, 1.0f);
    EXPECT_EQ(kept[1].kind, 2u);
    // A point light carries no direction, but a positive range.
    EXPECT_EQ(kept[1].direction, glm::vec4(0.0f));
    EXPECT_GT(kept[1].range, 0.0f);
    EXPECT_EQ(kept[2].kind, 1u) << "a spot of 120 degrees is culled as its sphere, which reaches the view";
    EXPECT_NEAR(kept[2].outerConeAngleRad, glm::radians(120.0f), 1e-6f);
    test::sharedGlWindow().swapBuffers();
}

TEST_F(WorldRendererTest, ImportedMaterialProgramBuildsWithEveryTexture) {
    test::LogCapture log;
    RenderContext* rc = context.get();
    auto loader = [rc](const std::filesystem::path&) {
        // The deleter destroys the texture through the context before freeing the wrapper, so
        // dropping the last reference releases the GL object instead of leaving a leak.
        auto texture = std::shared_ptr<Texture>(new Texture(rc->createTexture2D({4, 4}, PixelFormat::RGBA8_UNorm)),
                                                [rc](Texture* t) {
                                                    rc->destroy(*t);
                                                    delete t;
                                                });
        // 64 bytes is a 4x4 RGBA8 image, every channel 200.
        const std::vector<std::uint8_t> grey(64, 200);
        rc->upload(*texture, 0, {4, 4}, GL_RGBA, GL_UNSIGNED_BYTE, grey.data());
        return texture;
    };
    // Both alpha modes must build a drawable program with colour, normal and metal-roughness
    // textures bound.
    for (const char* alphaMode : {"OPAQUE", "MASK"}) {
        auto mesh = PrimitiveMesh::box(*context, glm::vec3(0.3f),
                                       buildImportedMaterial("imported", alphaMode, {"c.png", "n.png", "mr.png"}, "m", loader));
        renderables.push_back(renderableOf(mesh, glm::translate(glm::mat4(1.0f), glm::vec3(-1.0f, 0.3f, 1.0f))));
        renderFrame(RenderSettings{});
        renderables.pop_back();
    }
    EXPECT_FALSE(log.contains("cannot be drawn")) << log.text();
    test::sharedGlWindow().swapBuffers();
}

TEST_F(WorldRendererTest, DebugDrawQueueDrainsOnFramesWithoutItsPass) {
    // Debug draw runs with no render interface; the queues must still empty every frame.
    dd::initialise(nullptr);
    RenderSettings flagOff;
    // The Depth output reads nothing from the overlay, so the debug-draw pass is culled even
    // though its flag is on.
    RenderSettings passCulled; // the depth image is shown, so nothing reads the overlay
    passCulled.debugFlags = RenderSettings::DebugDraw;
    passCulled.outputMode = RenderSettings::OutputMode::Depth;
    for (const RenderSettings& settings : {flagOff, passCulled}) {
        for (int frame = 0; frame < 3; ++frame) {
            dd::line({0, 0, 0}, {1, 0, 0}, dd::colors::Red);
            dd::projectedText("x", {0, 0, 0}, dd::colors::White, camera->getViewProjection(), 0, 0, size, size);
            renderFrame(settings);
            EXPECT_EQ(dd::queuedLineCount(), 0u) << "frame " << frame;
            EXPECT_EQ(dd::queuedStringCount(), 0u) << "frame " << frame;
        }
    }
    test::sharedGlWindow().swapBuffers();
}

// Engine shader files that cannot be used: each refusal names the file pair and the cause,
// and the programs built before it are freed.
TEST_F(WorldRendererTest, BadEngineShaderFileIsNamedAndLeaksNothing) {
    struct Case {
        const char* what;
        std::string tonemapSource;
        std::string expectedInMessage;
    };
    const Case cases[] = {
        {"malformed", "#version 450 core\nthis is not GLSL;\n", "TonemapPass.frag"},
        {"empty", "", "TonemapPass.frag"},
        {"missing include", "#version 450 core\n#include \"Missing.glsl\"\nvoid main() {}\n", "Missing.glsl"},
    };
    // The process id keeps concurrently running test processes from sharing the directory.
    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("vornix_bad_shaders_" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory);
    // The temporary directory is listed first, so its TonemapPass.frag is used while the other
    // engine shaders come from the engine directory.
    setShaderDirectories({directory, VORNIX_ENGINE_SHADER_DIR});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            // The scope closes and flushes the file before the renderer reads it; trunc replaces
            // the previous case's contents.
            std::ofstream file(directory / "TonemapPass.frag", std::ios::binary | std::ios::trunc);
            file << c.tonemapSource;
        }
        test::LogCapture log;
        std::string message;
        try {
            // Building a WorldRenderer builds its engine programs, so a bad file must make the
            // constructor throw. No "leak" line means the programs built before the failing one
            // were freed.
            WorldRenderer broken(*context);
        } catch (const std::runtime_error& error) {
            message = error.what();
        }
        EXPECT_NE(message.find(c.expectedInMessage), std::string::npos) << message;
        EXPECT_NE(message.find("FullScreenTriangle.vert + TonemapPass.frag"), std::string::npos) << message;
        EXPECT_FALSE(log.contains("leak")) << log.text();
    }
    // Restores the normal shader path before the directory is removed, so later tests do not look
    // there.
    setShaderDirectories({VORNIX_ENGINE_SHADER_DIR});
    std::filesystem::remove_all(directory);
}

TEST_F(WorldRendererTest, CreateRenderShutdownLeaksNothing) {
    test::LogCapture log;
    {
        // A second renderer shares the fixture's context, renders at two extents with debug draw
        // and wireframe on, then is destroyed at the end of the scope; neither a leak nor an error
        // may be logged.
        WorldRenderer second(*context);
        RenderSettings settings;
        settings.debugFlags = RenderSettings::DebugDraw | RenderSettings::Wireframe;
        second.render(settings, {size, size}, BoundingBox{}, *camera, renderables, {sun}, 0.016f);
        second.render(settings, {64, 64}, BoundingBox{}, *camera, renderables, {sun}, 0.016f);
    }
    EXPECT_FALSE(log.contains("leak")) << log.text();
    EXPECT_FALSE(log.contains("[error]")) << log.text();
}

} // namespace
} // namespace ilx
