#pragma once

#include "engine/src/renderer/GraphicsPipeline.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/ShaderProgram.h"
#include "engine/src/scene/Renderable.h"

#include <glm/mat4x4.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ilx {

class Material;

// The geometry passes and the fragment shader each combines with "Geometry.vert".
enum class GeometryPass : std::uint32_t {
    GBuffer,         // "GBufferPass.frag"
    ShadowDepth,     // "DepthPass.frag" (DEPTH_PASS)
    WeightedBlended, // "WeightedBlendedPass.frag" (TILED_LIGHTING, TILE_SIZE)
    Wireframe,       // "FlatColor.frag"
    ReflectiveShadowMap, // "ReflectiveShadowMapPass.frag"
};

// Skinned draws take at most this many bone matrices ("u_Bones.bones"); a larger skeleton is
// drawn in its bind pose, with a warning.
inline constexpr std::size_t maxSkinningBones = 128;

// Builds (and caches) the program of each material, vertex layout and geometry pass, and draws
// renderables with their per-draw uniforms, bones and material textures. Material samplers
// take the texture units from `firstMaterialSamplerUnit` up; a material with more samplers
// than the driver has units above that is refused, like one whose code does not compile: one
// error line, then its draws are skipped.
class GeometryDrawer {
public:
    explicit GeometryDrawer(RenderContext& context);
    ~GeometryDrawer();
    GeometryDrawer(const GeometryDrawer&) = delete;
    GeometryDrawer& operator=(const GeometryDrawer&) = delete;

    struct DrawState {
        GeometryPass pass = GeometryPass::GBuffer;
        glm::mat4 viewProjection{1.0f};
        DepthStencilState depthStencil{true, true, 0x0201};
        std::array<BlendState, maxColorAttachments> blend{};
        std::uint32_t polygonMode = 0x1B02; // GL_FILL
        bool depthClamp = false;
        bool cullFaces = true;               // the material's cull mode; false draws both faces
        glm::vec4 flatColor{0.0f, 1.0f, 1.0f, 1.0f}; // Wireframe
        glm::vec3 lightIntensity{1.0f};              // ReflectiveShadowMap: the light's colour × intensity
    };
    void draw(const std::vector<const Renderable*>& renderables, const DrawState& state);

    // Defines every program of a pass gets besides the material's and the vertex layout's.
    void setPassDefines(GeometryPass pass, std::vector<std::string> defines);

    // How many samplers a material may have.
    std::uint32_t maxMaterialSamplers() const { return maxMaterialSamplers_; }
    // Programs built so far (failed ones included).
    std::size_t programCount() const { return programs_.size(); }

private:
    struct Key {
        GeometryPass pass;
        std::uint64_t materialHash;
        std::uint32_t shadingModel, blendMode;
        std::string fragmentCode;
        std::vector<std::string> samplers;
        std::vector<std::string> vertexDefines;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const;
    };
    struct Entry {
        ShaderProgram program;
        bool failed = false;
    };

    const ShaderProgram* program(GeometryPass pass, const Material& material, const VertexFormat& format);
    void uploadBones(const ShaderProgram& program, const Renderable& r);

    RenderContext& context_;
    std::unordered_map<Key, Entry, KeyHash> programs_;
    std::array<std::vector<std::string>, 5> passDefines_;
    std::shared_ptr<Material> defaultMaterial_;
    std::uint32_t maxMaterialSamplers_ = 0;
    std::unordered_set<const void*> warnedSkeletons_;
    std::vector<glm::mat4> identityBones_;
};

} // namespace ilx
