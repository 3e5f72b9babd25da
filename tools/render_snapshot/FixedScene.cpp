/*
 * Builds a fixed scene for rendering snapshots. The FixedScene constructor makes a camera, a
 * shadow-casting directional sun, optional point and spot lights, and five primitive meshes: a
 * ground plane, a box, a sphere, a small emissive sphere and a translucent pane. It can also add a
 * sky cubemap. Materials get their fragment code from short shader snippets that assign constant
 * values to material fields. The sky is drawn on the CPU as an equirectangular float image,
 * uploaded and converted to a cubemap through the render context, and the destructor returns it to
 * that context. add records each mesh as a renderable and grows the scene bounds, and setExtent
 * keeps the camera's aspect ratio matched to the output size.
 */
#include "tools/render_snapshot/FixedScene.h"

#include "engine/src/app/CubemapConverter.h"
#include "engine/src/resources/Material.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/PerspectiveCamera.h"
#include "engine/src/scene/Transform.h"

#include <fmt/format.h>
#include <glad/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <cmath>

namespace ilx {

namespace {

// Fixed six-decimal notation, and fmt::format ignores the locale, so the shader text always uses
// "." as the decimal point, e.g. (1, 0.5, 0) gives vec3(1.000000, 0.500000, 0.000000).
std::string vec3Code(const glm::vec3& v) {
    return fmt::format("vec3({:.6f}, {:.6f}, {:.6f})", v.x, v.y, v.z);
}

} // namespace

std::shared_ptr<Material> makeColorMaterial(const glm::vec3& baseColor, float roughness, float metallic,
                                            const glm::vec3& emissive) {
    Material::Description d;
    d.name = "color";
    d.shadingModel = ShadingModel::DefaultLit;
    // Doubled braces are literal braces in fmt, so they open and close the generated function
    // body.
    d.fragmentCode = fmt::format(
        "void _executeUserCode(inout Material material) {{\n"
        "  material.baseColor = {};\n  material.roughness = {:.6f};\n  material.metallic = {:.6f};\n"
        "  material.emissiveColor = {};\n}}\n",
        vec3Code(baseColor), roughness, metallic, vec3Code(emissive));
    return std::make_shared<Material>(std::move(d));
}

std::shared_ptr<Material> makeTranslucentMaterial(const glm::vec3& baseColor, float opacity) {
    Material::Description d;
    d.name = "translucent";
    d.shadingModel = ShadingModel::DefaultLit;
    // Blended, and drawn with no face culling, so the pane's back faces show as well.
    d.blendMode = BlendMode::Transparent;
    d.cullMode = CullMode::None;
    d.fragmentCode = fmt::format(
        "void _executeUserCode(inout Material material) {{\n"
        "  material.baseColor = {};\n  material.opacity = {:.6f};\n  material.roughness = 0.2;\n}}\n",
        vec3Code(baseColor), opacity);
    return std::make_shared<Material>(std::move(d));
}

std::vector<float> makeSkyImage(std::uint32_t width, const glm::vec3& sunTravelDirection) {
    // Width is at least 8 and height is half of it, the 2:1 shape of an equirectangular map, e.g.
    // 512 gives 512×256.
    width = std::max<std::uint32_t>(width, 8);
    const std::uint32_t height = width / 2;
    const glm::vec3 toSun = -glm::normalize(sunTravelDirection);
    const glm::vec3 zenith(0.15f, 0.35f, 0.85f), horizon(0.85f, 0.9f, 1.0f), ground(0.18f, 0.16f, 0.14f);
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Rows bottom-up as GL stores them: row 0 is straight down.
        const float theta = glm::pi<float>() * (1.0f - (static_cast<float>(y) + 0.5f) / static_cast<float>(height));
        for (std::uint32_t x = 0; x < width; ++x) {
            // Sampled at pixel centres, phi runs from just above −π to just below π, so the map's
            // seam lies along its left and right edges.
            const float phi = glm::two_pi<float>() * ((static_cast<float>(x) + 0.5f) / static_cast<float>(width) - 0.5f);
            const glm::vec3 d(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi));
            glm::vec3 c;
            if (d.y >= 0.0f) {
                // Above the horizon the colour moves from horizon to zenith by the square root of
                // height and is scaled to 45%; below, it reaches full ground colour once -d.y
                // reaches 0.25.
                c = glm::mix(horizon, zenith, std::pow(d.y, 0.5f)) * 0.45f;
            } else {
                c = glm::mix(horizon * 0.3f, ground, std::min(1.0f, -d.y * 4.0f));
            }
            // The 64th power keeps the sun a tight spot: at 10° off the sun the glow is about
            // 0.38, and at 30° about 0.0001.
            const float glow = std::pow(std::max(glm::dot(d, toSun), 0.0f), 64.0f);
            c += glm::vec3(4.0f, 3.6f, 3.0f) * glow;
            const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
            pixels[i] = c.r;
            pixels[i + 1] = c.g;
            pixels[i + 2] = c.b;
        }
    }
    return pixels;
}

Texture makeSkyCubemap(RenderContext& context, std::uint32_t width, const glm::vec3& sunTravelDirection) {
    width = std::max<std::uint32_t>(width, 8);
    const std::vector<float> pixels = makeSkyImage(width, sunTravelDirection);
    // A 32-bit float format keeps the glow values above 1.0, which the sun adds.
    Texture equirectangular = context.createTexture2D({width, width / 2}, PixelFormat::RGB32F);
    SamplerInfo sampler;
    // Repeat wrapping on S lets filtering at the phi seam blend the left and right edges together.
    sampler.wrapS = GL_REPEAT;
    context.setupSampler(equirectangular, sampler);
    context.upload(equirectangular, 0, {width, width / 2}, GL_RGB, GL_FLOAT, pixels.data());
    CubemapConverter converter(context);
    // Cube faces are sized from the image height, and only the cubemap is kept after conversion.
    Texture cubemap = converter.convert(equirectangular, CubemapConverter::faceSize(width / 2));
    context.destroy(equirectangular);
    return cubemap;
}

FixedScene::FixedScene(RenderContext& context, const FixedSceneOptions& options) : context_(context) {
    Entity cameraEntity = scene_.createEntity("camera");
    camera_ = cameraEntity.addComponent<PerspectiveCamera>();
    camera_->setPerspective(50.0f, 16.0f / 9.0f, 0.1f, 100.0f);
    camera_->setView(glm::lookAt(cameraPosition, cameraTarget, glm::vec3(0, 1, 0)));

    Entity sunEntity = scene_.createEntity("sun");
    // The same sunDirection is passed to the sky as the sun's travel direction, and the sky puts
    // its glow at the opposite point, where the light comes from.
    sunEntity.getComponent<Transform>()->lookAt(sunDirection, glm::vec3(0, 1, 0));
    sun_ = sunEntity.addComponent<Light>();
    sun_->kind = Light::Directional;
    sun_->intensity = sunIntensity;
    sun_->castsShadows = true;
    // The sun is always first in lights_; the other lights follow in the order they are added.
    lights_.push_back(sun_);

    auto addLight = [&](const char* name, int kind, const glm::vec3& position, const glm::vec3& target,
                        const glm::vec3& colour, float intensity) {
        Entity entity = scene_.createEntity(name);
        auto* transform = entity.getComponent<Transform>();
        transform->setPosition(position);
        transform->lookAt(target, glm::vec3(0, 1, 0));
        Light* light = entity.addComponent<Light>();
        light->kind = kind;
        light->colour = colour;
        light->intensity = intensity;
        light->innerConeDeg = 15.0f;
        light->outerConeDeg = 25.0f;
        lights_.push_back(light);
    };
    if (options.pointLights) {
        addLight("warm point", Light::Point, {0.0f, 0.6f, 0.8f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.6f, 0.3f}, 2.0f);
        addLight("cold point", Light::Point, {-2.0f, 0.8f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.3f, 0.5f, 1.0f}, 2.0f);
    }
    if (options.spotLight) {
        addLight("spot", Light::Spot, sphereCenter + glm::vec3(0.0f, 2.5f, 1.0f), sphereCenter, {1.0f, 1.0f, 0.9f}, 6.0f);
    }

    add(PrimitiveMesh::plane(context, groundHalfSize, makeColorMaterial(groundColor, 0.85f)), glm::mat4(1.0f));
    add(PrimitiveMesh::box(context, boxHalfExtent, makeColorMaterial({0.7f, 0.3f, 0.2f}, 0.6f)),
        glm::translate(glm::mat4(1.0f), boxCenter));
    add(PrimitiveMesh::sphere(context, sphereRadius, 24, 48, makeColorMaterial({0.8f, 0.8f, 0.8f}, 0.4f)),
        glm::translate(glm::mat4(1.0f), sphereCenter));
    add(PrimitiveMesh::sphere(context, emissiveRadius, 12, 24,
                              makeColorMaterial({0.1f, 0.1f, 0.1f}, 0.5f, 0.0f, emissiveRadiance)),
        glm::translate(glm::mat4(1.0f), emissiveCenter));
    add(PrimitiveMesh::box(context, paneHalfExtent, makeTranslucentMaterial(paneColor, paneOpacity)),
        glm::translate(glm::mat4(1.0f), paneCenter));
    if (options.sky) {
        sky_ = makeSkyCubemap(context, options.skyImageWidth, sunDirection);
    }
}

// sky_ is set only when the options asked for a sky, and the cubemap goes back to the context that
// created it.
FixedScene::~FixedScene() {
    renderables_.clear();
    meshes_.clear();
    if (sky_) {
        context_.destroy(*sky_);
    }
}

void FixedScene::setExtent(std::uint32_t width, std::uint32_t height) {
    // A zero width or height leaves the camera unchanged and avoids a zero or infinite aspect
    // ratio; 1920×1080 gives 16/9, the aspect set at construction.
    if (width > 0 && height > 0) {
        camera_->setPerspective(camera_->getFovDeg(), static_cast<float>(width) / static_cast<float>(height),
                                camera_->getNear(), camera_->getFar());
        camera_->update();
    }
}

void FixedScene::add(const std::shared_ptr<PrimitiveMesh>& mesh, const glm::mat4& model) {
    meshes_.push_back(mesh);
    Renderable r;
    r.mesh = mesh;
    r.material = mesh->subMeshMaterial(0);
    r.modelMatrix = model;
    // The mesh's local bounds are moved by the model matrix, and their two corners extend bounds_,
    // so the scene bounds cover every added mesh.
    r.worldBounds = mesh->bounds().transformed(model);
    // Every mesh both casts and receives shadows.
    r.flags = renderableCastsShadows | renderableReceivesShadows;
    bounds_.extend(r.worldBounds.min);
    bounds_.extend(r.worldBounds.max);
    renderables_.push_back(std::move(r));
}

} // namespace ilx
