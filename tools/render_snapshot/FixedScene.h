#pragma once

// The renderer's fixed scene: ground, a box and a sphere standing on it, a small emissive
// sphere, a translucent pane half behind the box, a known sun, optional point and spot
// lights and a generated sky. Tests, the snapshot tool and the benchmark all draw it.

#include "engine/src/renderer/PrimitiveMesh.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/scene/BoundingBox.h"
#include "engine/src/scene/Renderable.h"
#include "engine/src/scene/Scene.h"

#include <glm/vec3.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace ilx {

class Light;
class PerspectiveCamera;

struct FixedSceneOptions {
    bool pointLights = false; // a warm and a cold point light by the objects
    bool spotLight = false;   // a spot light on the sphere
    bool sky = true;          // generate the sky cube map
    std::uint32_t skyImageWidth = 1024; // the equirectangular sky, width × width / 2
};

class FixedScene {
public:
    // Where things stand (metres, world space; y up, the camera looks towards −z).
    static constexpr glm::vec3 boxCenter{-0.9f, 0.5f, 0.0f};
    static constexpr glm::vec3 boxHalfExtent{0.5f, 0.5f, 0.5f};
    static constexpr glm::vec3 sphereCenter{0.9f, 0.5f, 0.0f};
    static constexpr float sphereRadius = 0.5f;
    static constexpr glm::vec3 emissiveCenter{1.7f, 0.2f, 1.0f};
    static constexpr float emissiveRadius = 0.2f;
    static constexpr glm::vec3 emissiveRadiance{12.0f, 8.0f, 3.0f};
    static constexpr glm::vec3 paneCenter{-0.6f, 0.7f, -1.0f};
    static constexpr glm::vec3 paneHalfExtent{0.9f, 0.7f, 0.01f};
    static constexpr glm::vec3 paneColor{0.1f, 0.3f, 0.9f};
    static constexpr float paneOpacity = 0.5f;
    static constexpr float groundHalfSize = 6.0f;
    static constexpr glm::vec3 groundColor{0.5f, 0.5f, 0.47f};
    static constexpr glm::vec3 sunDirection{0.5f, -1.0f, 0.3f}; // travel direction, not unit
    static constexpr float sunIntensity = 3.0f;
    static constexpr glm::vec3 cameraPosition{0.0f, 2.4f, 5.0f};
    static constexpr glm::vec3 cameraTarget{0.0f, 0.4f, 0.0f};

    FixedScene(RenderContext& context, const FixedSceneOptions& options = {});
    ~FixedScene();
    FixedScene(const FixedScene&) = delete;
    FixedScene& operator=(const FixedScene&) = delete;

    // The camera's aspect follows the frame's extent.
    void setExtent(std::uint32_t width, std::uint32_t height);

    PerspectiveCamera& camera() { return *camera_; }
    Light& sun() { return *sun_; }
    std::vector<const Light*>& lights() { return lights_; }
    std::vector<Renderable>& renderables() { return renderables_; }
    const BoundingBox& bounds() const { return bounds_; }
    // The sky cube map (null without `sky`).
    Texture* sky() { return sky_ ? &*sky_ : nullptr; }
    Scene& scene() { return scene_; }

    // Adds a renderable of `mesh` with `model`, casting shadows.
    void add(const std::shared_ptr<PrimitiveMesh>& mesh, const glm::mat4& model);

private:
    RenderContext& context_;
    Scene scene_;
    PerspectiveCamera* camera_ = nullptr;
    Light* sun_ = nullptr;
    std::vector<const Light*> lights_;
    std::vector<std::shared_ptr<PrimitiveMesh>> meshes_;
    std::vector<Renderable> renderables_;
    BoundingBox bounds_;
    std::optional<Texture> sky_;
};

// A lit material of one colour (linear), roughness, metallic and emission.
std::shared_ptr<class Material> makeColorMaterial(const glm::vec3& baseColor, float roughness = 0.6f,
                                                  float metallic = 0.0f, const glm::vec3& emissive = glm::vec3(0.0f));
// A translucent (blended) material of one colour and opacity.
std::shared_ptr<class Material> makeTranslucentMaterial(const glm::vec3& baseColor, float opacity);

// The generated sky: a bright horizon, a blue zenith, a dark ground and a soft sun glow, as a
// linear RGB float equirectangular image of width × width / 2.
std::vector<float> makeSkyImage(std::uint32_t width, const glm::vec3& sunTravelDirection);
// That image turned into a cube map on the GPU.
Texture makeSkyCubemap(RenderContext& context, std::uint32_t width, const glm::vec3& sunTravelDirection);

} // namespace ilx
