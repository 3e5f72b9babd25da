/*
 * Builds, caches and uses shader programs for drawing renderables in one of several geometry
 * passes. program() looks up a key made of the pass, the material's hash, shading model, blend
 * mode, samplers and code, and the vertex-layout defines. On a miss it assembles defines and
 * sampler declarations and compiles once. A failed build is cached too, so it is neither retried
 * nor drawn. draw() then walks the list: it picks the program, fills a pipeline description,
 * uploads transforms, per-pass uniforms and bones, binds material textures in sampler order, and
 * issues an indexed or plain draw.
 */
#include "engine/src/renderer/GeometryDrawer.h"

#include "engine/src/core/Log.h"
#include "engine/src/renderer/Fnv1a.h"
#include "engine/src/renderer/PassCommon.h"
#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/NormalMatrix.h"
#include "engine/src/resources/ShaderCodeBuilder.h"

#include <glad/gl.h>
#include <glm/gtc/type_ptr.hpp>
#include <glm/matrix.hpp>

#include <algorithm>

namespace ilx {

namespace {

// GBuffer and any pass not listed share the G-buffer fragment shader.
const char* fragmentFileOf(GeometryPass pass) {
    switch (pass) {
    case GeometryPass::ShadowDepth: return "DepthPass.frag";
    case GeometryPass::WeightedBlended: return "WeightedBlendedPass.frag";
    case GeometryPass::Wireframe: return "FlatColor.frag";
    case GeometryPass::ReflectiveShadowMap: return "ReflectiveShadowMapPass.frag";
    default: return "GBufferPass.frag";
    }
}

// Whether the pass's program depends on the material (its code, samplers and modes) or only
// on the vertex layout.
bool usesMaterial(GeometryPass pass, const Material& material) {
    // A ShadowDepth program depends on the material only for Masked blending, so every other
    // material shares one depth program per vertex layout.
    switch (pass) {
    case GeometryPass::Wireframe: return false;
    case GeometryPass::ShadowDepth: return material.blendMode() == BlendMode::Masked;
    default: return true;
    }
}

} // namespace

// Only the pass, material hash, shading model, blend mode and vertex defines are hashed; samplers
// and fragment code are not.
std::size_t GeometryDrawer::KeyHash::operator()(const Key& key) const {
    Fnv1a h;
    h.add(static_cast<std::uint32_t>(key.pass)).add(key.materialHash).add(key.shadingModel).add(key.blendMode);
    for (const auto& define : key.vertexDefines) {
        h.add(std::string_view(define));
    }
    return h.value();
}

GeometryDrawer::GeometryDrawer(RenderContext& context)
    : context_(context), identityBones_(maxSkinningBones, glm::mat4(1.0f)) {
    // Material samplers start at firstMaterialSamplerUnit, so the budget is the units left above
    // it. For example, 16 units and a first unit of 10 leave 6; fewer units than the first unit
    // leave 0.
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    maxMaterialSamplers_ = units > static_cast<GLint>(firstMaterialSamplerUnit)
                               ? static_cast<std::uint32_t>(units) - firstMaterialSamplerUnit
                               : 0u;
    // Renderables whose material is not a Material are drawn with this DefaultLit one.
    Material::Description description;
    description.name = "DefaultLit";
    description.shadingModel = ShadingModel::DefaultLit;
    defaultMaterial_ = std::make_shared<Material>(std::move(description));
    // setPassDefines replaces this list; it does not add to it.
    passDefines_[static_cast<std::size_t>(GeometryPass::ShadowDepth)] = {"DEPTH_PASS"};
}

// The cache keeps every program it created until the drawer is destroyed.
GeometryDrawer::~GeometryDrawer() {
    for (auto& [key, entry] : programs_) {
        context_.destroy(entry.program);
    }
}

// Pass defines are not in the key, so programs already cached for the pass keep the defines they
// were built with.
void GeometryDrawer::setPassDefines(GeometryPass pass, std::vector<std::string> defines) {
    passDefines_[static_cast<std::size_t>(pass)] = std::move(defines);
}

const ShaderProgram* GeometryDrawer::program(GeometryPass pass, const Material& material, const VertexFormat& format) {
    const bool withMaterial = usesMaterial(pass, material);
    // Without the material, everything but the pass and the vertex defines stays zero or empty, so
    // such materials share one entry.
    Key key{pass, 0, 0, 0, {}, {}, format.shaderDefines()};
    if (withMaterial) {
        key.materialHash = material.hash();
        key.shadingModel = static_cast<std::uint32_t>(material.shadingModel());
        key.blendMode = static_cast<std::uint32_t>(material.blendMode());
        key.fragmentCode = material.fragmentCode();
        // Sampler order follows material.textures(), which is the same order in which draw() later
        // binds the units.
        for (const auto& [sampler, texture] : material.textures()) {
            key.samplers.push_back(sampler);
        }
    }
    auto it = programs_.find(key);
    if (it == programs_.end()) {
        Entry entry;
        try {
            // Too many samplers is treated like a compile error: it is logged and the entry is
            // marked failed.
            if (key.samplers.size() > maxMaterialSamplers_) {
                throw std::runtime_error(std::to_string(key.samplers.size()) + " samplers, at most " +
                                         std::to_string(maxMaterialSamplers_));
            }
            // Defines go in this order: vertex layout, then pass, then shading model and blend
            // mode, which are zero when the material is ignored.
            std::vector<std::string> defines = key.vertexDefines;
            defines.insert(defines.end(), passDefines_[static_cast<std::size_t>(pass)].begin(),
                           passDefines_[static_cast<std::size_t>(pass)].end());
            defines.push_back("SHADING_MODEL " + std::to_string(key.shadingModel));
            defines.push_back("BLEND_MODE " + std::to_string(key.blendMode));
            std::string samplers;
            for (std::size_t i = 0; i < key.samplers.size(); ++i) {
                // Sampler i is declared at binding firstMaterialSamplerUnit + i.
                samplers += "layout(binding = " + std::to_string(firstMaterialSamplerUnit + i) + ") uniform sampler2D " +
                            key.samplers[i] + ";\n";
            }
            // Without material code, a no-op _executeUserCode body is substituted.
            const std::string userCode = key.fragmentCode.empty()
                                             ? std::string("void _executeUserCode(inout Material material) {}\n")
                                             : key.fragmentCode;
            ShaderCodeBuilder builder;
            builder.setDefines(defines).replace("#pragma USER_SAMPLERS", samplers).replace("#pragma USER_CODE", userCode);
            entry.program = context_.createGraphicsProgram(builder.build("Geometry.vert"), builder.build(fragmentFileOf(pass)));
        } catch (const std::exception& error) {
            ILX_ERROR("Material {} cannot be drawn: {}", material.name(), error.what());
            entry.failed = true;
        }
        it = programs_.emplace(std::move(key), std::move(entry)).first;
    }
    return it->second.failed ? nullptr : &it->second.program;
}

void GeometryDrawer::uploadBones(const ShaderProgram& program, const Renderable& r) {
    // Matrices are uploaded from the renderable only for 1 to maxSkinningBones bones. Any other
    // case falls through to the bind pose.
    if (r.boneMatrices && r.boneCount > 0 && r.boneCount <= maxSkinningBones) {
        program.setUniformMat4Array("u_Bones.bones", glm::value_ptr(r.boneMatrices[0]), static_cast<int>(r.boneCount));
        return;
    }
    // An oversized skeleton is warned about once per mesh, since warnedSkeletons_ remembers the
    // mesh pointer.
    if (r.boneCount > maxSkinningBones && warnedSkeletons_.insert(r.mesh.get()).second) {
        ILX_WARN("A skeleton of {} bones is more than the {} the renderer skins; drawn in its bind pose", r.boneCount,
                 maxSkinningBones);
    }
    // The program is shared across renderables, so all maxSkinningBones slots are overwritten to
    // leave no matrices from an earlier draw.
    program.setUniformMat4Array("u_Bones.bones", glm::value_ptr(identityBones_[0]), static_cast<int>(maxSkinningBones));
}

void GeometryDrawer::draw(const std::vector<const Renderable*>& renderables, const DrawState& state) {
    for (const Renderable* r : renderables) {
        // Meshes that are not RenderMesh are skipped, as are renderables whose program failed to
        // build.
        const auto* mesh = dynamic_cast<const RenderMesh*>(r->mesh.get());
        if (!mesh) {
            continue;
        }
        const Material* material = dynamic_cast<const Material*>(r->material.get());
        if (!material) {
            material = defaultMaterial_.get();
        }
        const ShaderProgram* program = this->program(state.pass, *material, mesh->vertexFormat());
        if (!program) {
            continue;
        }
        GraphicsPipeline description;
        description.program = program->id();
        description.vertexFormat = mesh->vertexFormat();
        description.depthStencil = state.depthStencil;
        description.blend = state.blend;
        description.rasterizer.polygonMode = state.polygonMode;
        description.rasterizer.depthClamp = state.depthClamp;
        // Culling is off when state.cullFaces is false; otherwise the material's cull mode
        // applies.
        description.rasterizer.cullMode = state.cullFaces ? static_cast<std::uint32_t>(material->cullMode()) : 0u;
        // A mirroring model matrix reverses the winding of every triangle.
        if (glm::determinant(glm::mat3(r->modelMatrix)) < 0.0f) {
            // A scale of (-1, 1, 1) has determinant -1, so such a renderable is drawn with
            // clockwise front faces.
            description.rasterizer.frontFace = GL_CW;
        }
        // The model-view-projection matrix is formed on the CPU for each renderable.
        const glm::mat4 mvp = state.viewProjection * r->modelMatrix;
        const glm::mat3 normals = normalMatrix(r->modelMatrix);
        program->setUniformMat4("u_Transform.modelMatrix", glm::value_ptr(r->modelMatrix));
        program->setUniformMat3("u_Transform.normalMatrix", glm::value_ptr(normals));
        program->setUniformMat4("u_Transform.modelViewProjMatrix", glm::value_ptr(mvp));
        program->setUniform("u_MaterialFlags", static_cast<unsigned>(r->flags));
        // Only the Wireframe and ReflectiveShadowMap passes read these extra uniforms.
        if (state.pass == GeometryPass::Wireframe) {
            program->setUniform("u_Color", &state.flatColor[0], 4);
        } else if (state.pass == GeometryPass::ReflectiveShadowMap) {
            program->setUniform("u_LightIntensity", &state.lightIntensity[0], 3);
        }
        // Bones are uploaded only when the layout has both joint and weight attributes.
        if (mesh->vertexFormat().contains(locationJoints) && mesh->vertexFormat().contains(locationWeights)) {
            uploadBones(*program, *r);
        }
        if (usesMaterial(state.pass, *material)) {
            // A null texture still advances the unit, so later samplers keep the bindings declared
            // in program().
            std::uint32_t unit = firstMaterialSamplerUnit;
            for (const auto& [sampler, texture] : material->textures()) {
                if (texture) {
                    context_.bindTexture(unit, *texture);
                }
                ++unit;
            }
        }
        context_.bindPipeline(context_.getPipeline(description));
        const SubMeshRange range = mesh->subMeshRange(r->subMeshIndex);
        // Indexed drawing needs both a non-empty index range and an index buffer, with
        // vertexOffset as the base vertex. Otherwise vertexCount vertices are drawn from
        // vertexOffset.
        if (range.indexCount > 0 && mesh->indexBuffer()) {
            context_.draw(&mesh->vertexBuffer(), mesh->indexBuffer(), range.indexOffset, range.indexCount, 1,
                          static_cast<std::int32_t>(range.vertexOffset));
        } else {
            context_.draw(&mesh->vertexBuffer(), nullptr, range.vertexOffset, range.vertexCount);
        }
    }
}

} // namespace ilx
