#include "engine/src/renderer/WorldRenderer.h"

#include "engine/src/core/Clock.h"
#include "engine/src/core/Log.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameGraphBuffer.h"
#include "engine/src/renderer/FrameGraphTexture.h"
#include "engine/src/renderer/FrameRecords.h"
#include "engine/src/renderer/Fnv1a.h"
#include "engine/src/renderer/LightCulling.h"
#include "engine/src/renderer/RenderMesh.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/ShaderCodeBuilder.h"
#include "engine/src/scene/Light.h"
#include "engine/src/scene/PerspectiveCamera.h"

#include <glad/gl.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ilx {

namespace {

using Builder = FrameGraph::Builder;

bool isFinite(const BoundingBox& box) {
    for (int i = 0; i < 3; ++i) {
        if (!std::isfinite(box.min[i]) || !std::isfinite(box.max[i])) {
            return false;
        }
    }
    return true;
}

Rect2D areaOf(Extent2D extent) {
    return {0, 0, extent.width, extent.height};
}

FrameGraphTexture::Desc targetDesc(Extent2D extent, PixelFormat format) {
    FrameGraphTexture::Desc desc;
    desc.extent = extent;
    desc.format = format;
    return desc;
}

Texture& textureOf(FrameGraphPassResources& resources, FrameGraphResource id) {
    return *resources.get<FrameGraphTexture>(id).texture;
}

Buffer& bufferOf(FrameGraphPassResources& resources, FrameGraphResource id) {
    return *resources.get<FrameGraphBuffer>(id).buffer;
}

GraphicsPipeline fullScreenPipeline(const ShaderProgram& program) {
    GraphicsPipeline p;
    p.program = program.id();
    p.depthStencil.depthTest = false;
    p.depthStencil.depthWrite = false;
    p.rasterizer.cullMode = 0;
    return p;
}

} // namespace

std::size_t WorldRenderer::MaterialProgramKeyHash::operator()(const MaterialProgramKey& key) const {
    Fnv1a h;
    h.add(key.materialHash).add(key.shadingModel).add(key.blendMode);
    for (const auto& define : key.vertexDefines) {
        h.add(std::string_view(define));
    }
    return h.value();
}

WorldRenderer::WorldRenderer(RenderContext& context) : context_(context), pool_(context) {
    try {
        deferredLighting_ = buildProgram("FullScreenTriangle.vert", "DeferredLighting.frag");
        tonemap_ = buildProgram("FullScreenTriangle.vert", "TonemapPass.frag");
        wireframe_ = buildProgram("Geometry.vert", "FlatColor.frag");
        finalComposition_ = buildProgram("FullScreenTriangle.vert", "FinalPass.frag");
    } catch (...) {
        // No destructor runs for a half-built renderer: the programs built so far go here.
        destroyPrograms();
        throw;
    }
    Material::Description description;
    description.name = "DefaultLit";
    description.shadingModel = ShadingModel::DefaultLit;
    defaultMaterial_ = std::make_shared<Material>(std::move(description));
}

WorldRenderer::~WorldRenderer() {
    destroyPrograms();
}

void WorldRenderer::destroyPrograms() {
    for (ShaderProgram* program : {&deferredLighting_, &tonemap_, &wireframe_, &finalComposition_}) {
        context_.destroy(*program);
    }
    for (auto& [key, entry] : materialPrograms_) {
        context_.destroy(entry.program);
    }
}

ShaderProgram WorldRenderer::buildProgram(const std::string& vertexPath, const std::string& fragmentPath) {
    // Reading the files fails too (missing, empty): every error names the pair.
    try {
        ShaderCodeBuilder builder;
        return context_.createGraphicsProgram(builder.build(vertexPath), builder.build(fragmentPath));
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(vertexPath + " + " + fragmentPath + ": " + error.what());
    }
}

const ShaderProgram* WorldRenderer::materialProgram(const Material& material, const VertexFormat& format) {
    MaterialProgramKey key{material.hash(),
                           static_cast<std::uint32_t>(material.shadingModel()),
                           static_cast<std::uint32_t>(material.blendMode()),
                           material.fragmentCode(),
                           {},
                           format.shaderDefines()};
    for (const auto& [sampler, texture] : material.textures()) {
        key.samplers.push_back(sampler);
    }
    auto it = materialPrograms_.find(key);
    if (it == materialPrograms_.end()) {
        MaterialProgram entry;
        try {
            std::vector<std::string> defines = key.vertexDefines;
            defines.push_back("SHADING_MODEL " + std::to_string(key.shadingModel));
            defines.push_back("BLEND_MODE " + std::to_string(key.blendMode));
            std::string samplers;
            for (std::size_t i = 0; i < key.samplers.size(); ++i) {
                samplers += "layout(binding = " + std::to_string(i) + ") uniform sampler2D " + key.samplers[i] + ";\n";
            }
            const std::string userCode = material.fragmentCode().empty()
                                             ? std::string("void _executeUserCode(inout Material material) {}\n")
                                             : material.fragmentCode();
            ShaderCodeBuilder builder;
            builder.setDefines(defines).replace("#pragma USER_SAMPLERS", samplers).replace("#pragma USER_CODE", userCode);
            entry.program = context_.createGraphicsProgram(builder.build("Geometry.vert"), builder.build("GBufferPass.frag"));
        } catch (const std::exception& error) {
            ILX_ERROR("Material {} cannot be drawn: {}", material.name(), error.what());
            entry.failed = true;
        }
        it = materialPrograms_.emplace(std::move(key), std::move(entry)).first;
    }
    return it->second.failed ? nullptr : &it->second.program;
}

void WorldRenderer::gatherLights(const std::vector<const Light*>& lights, const PerspectiveCamera& camera) {
    frameLights_.clear();
    const Frustum& frustum = camera.getFrustum();
    for (const Light* light : lights) {
        if (!light) {
            continue;
        }
        LightRecord record{};
        record.position = light->getPosition();
        record.color = light->colour;
        record.intensity = light->intensity;
        record.kind = static_cast<std::uint32_t>(light->kind);
        record.range = lightRange(light->colour, light->intensity);
        record.innerConeAngleRad = 1.0f;
        record.outerConeAngleRad = 1.0f;
        const glm::vec3 forward = light->getDirection();
        if (light->kind == Light::Directional) {
            record.direction = glm::vec4(forward, 0.0f);
        } else if (light->kind == Light::Spot) {
            record.direction = glm::vec4(forward, 0.0f);
            record.innerConeAngleRad = glm::radians(light->innerConeDeg);
            record.outerConeAngleRad = glm::radians(light->outerConeDeg);
            if (record.range <= 0.0f ||
                !coneIntersectsFrustum(frustum, record.position, forward, record.range, record.outerConeAngleRad)) {
                continue;
            }
        } else {
            record.direction = glm::vec4(0.0f);
            if (record.range <= 0.0f || !sphereIntersectsFrustum(frustum, record.position, record.range)) {
                continue;
            }
        }
        frameLights_.push_back(record);
    }
}

void WorldRenderer::render(const RenderSettings& settings, Extent2D extent, const BoundingBox& sceneBounds,
                           const PerspectiveCamera& camera, const std::vector<Renderable>& renderables,
                           const std::vector<const Light*>& lights, float dtS) {
    (void)sceneBounds; // the light-propagation grid's bounds, used once global illumination joins
    const std::int64_t nowMs = Clock::elapsedNs() / 1000000;
    if (extent.width == 0 || extent.height == 0) {
        // Nothing is drawn, but what has expired in the debug-draw queue must still go.
        dd::flush(nowMs, 0);
        return;
    }
    gatherLights(lights, camera);

    // Renderables: culled by their world box (non-finite boxes cannot be tested or sorted),
    // opaque ones sorted front to back, stably.
    visible_.clear();
    opaque_.clear();
    const Frustum& frustum = camera.getFrustum();
    for (const Renderable& r : renderables) {
        if (!isFinite(r.worldBounds) || r.worldBounds.isEmpty() || !frustum.intersects(r.worldBounds)) {
            continue;
        }
        visible_.push_back(&r);
        const auto* material = dynamic_cast<const Material*>(r.material.get());
        if (!material || material->blendMode() != BlendMode::Transparent) {
            opaque_.push_back(&r);
        }
    }
    const glm::vec3 cameraPosition = glm::vec3(glm::inverse(camera.getView())[3]);
    std::stable_sort(opaque_.begin(), opaque_.end(), [&](const Renderable* a, const Renderable* b) {
        return glm::distance(cameraPosition, glm::vec3(a->modelMatrix[3])) <
               glm::distance(cameraPosition, glm::vec3(b->modelMatrix[3]));
    });
    const bool wireframe = (settings.debugFlags & RenderSettings::Wireframe) != 0;
    if (wireframe) {
        opaque_.clear();
    }

    FrameGraph graph;
    FrameGraphBlackboard blackboard;
    try {
        addFrameBlockPass(graph, blackboard, settings, extent, camera, dtS);
        addGBufferPass(graph, blackboard, extent, camera);
        addLightsPass(graph, blackboard);
        addDeferredLightingPass(graph, blackboard, extent);
        addTonemapPass(graph, blackboard, extent, settings.tonemap);
        if (wireframe) {
            addWireframePass(graph, blackboard, extent, camera);
        }
        if (settings.debugFlags & RenderSettings::DebugDraw) {
            addDebugDrawPass(graph, blackboard, extent, camera, nowMs);
        }
        addFinalCompositionPass(graph, blackboard, extent, settings.outputMode);
        graph.compile();
        graph.execute(&context_, &pool_);
    } catch (const std::exception& error) {
        ILX_ERROR("Frame not rendered: {}", error.what());
        context_.endRendering();
        context_.invalidateStateCache();
    }
    // The debug-draw pass may not have run (flag off, culled because the output mode shows
    // another image, or an earlier pass threw); the queue would then only grow until full.
    dd::flush(nowMs, 0);
    timeS_ += dtS;
    pool_.update(dtS);
}

void WorldRenderer::addFrameBlockPass(FrameGraph& graph, FrameGraphBlackboard& blackboard,
                                      const RenderSettings& settings, Extent2D extent,
                                      const PerspectiveCamera& camera, float dtS) {
    FrameBlock block{};
    block.timeS = timeS_;
    block.deltaTimeS = dtS;
    block.resolution[0] = extent.width;
    block.resolution[1] = extent.height;
    block.projection = camera.getProjection();
    block.inversedProjection = glm::inverse(block.projection);
    block.view = camera.getView();
    block.inversedView = glm::inverse(block.view);
    block.fovDeg = camera.getFovDeg();
    block.zNear = camera.getNear();
    block.zFar = camera.getFar();
    block.renderFeatures = settings.renderFeatures;
    block.debugFlags = settings.debugFlags;
    blackboard.add<FrameData>() = graph.addCallbackPass<FrameData>(
        "UploadFrameBlock",
        [](Builder& builder, FrameData& data) {
            data.frameBlock = builder.write(builder.create<FrameGraphBuffer>("FrameBlock", {sizeof(FrameBlock)}));
        },
        [this, block](const FrameData& data, FrameGraphPassResources& resources, void*) {
            context_.upload(bufferOf(resources, data.frameBlock), 0, sizeof(block), &block);
        });
}

void WorldRenderer::drawRenderables(const std::vector<const Renderable*>& renderables, const PerspectiveCamera& camera,
                                    bool wireframe) {
    const glm::mat4 viewProjection = camera.getViewProjection();
    for (const Renderable* r : renderables) {
        const auto* mesh = dynamic_cast<const RenderMesh*>(r->mesh.get());
        if (!mesh) {
            continue;
        }
        const glm::mat4 mvp = viewProjection * r->modelMatrix;
        const ShaderProgram* program = &wireframe_;
        GraphicsPipeline description;
        description.vertexFormat = mesh->vertexFormat();
        description.depthStencil.depthTest = true;
        description.depthStencil.depthWrite = !wireframe;
        const Material* material = dynamic_cast<const Material*>(r->material.get());
        if (!material) {
            material = defaultMaterial_.get();
        }
        if (wireframe) {
            description.depthStencil.depthTest = false;
            description.rasterizer.polygonMode = GL_LINE;
            description.rasterizer.cullMode = 0;
        } else {
            program = materialProgram(*material, mesh->vertexFormat());
            if (!program) {
                continue;
            }
            description.rasterizer.cullMode = static_cast<std::uint32_t>(material->cullMode());
            std::uint32_t unit = 0;
            for (const auto& [sampler, texture] : material->textures()) {
                if (texture) {
                    context_.bindTexture(unit, *texture);
                }
                ++unit;
            }
            const glm::mat3 normalMatrix = glm::inverseTranspose(glm::mat3(r->modelMatrix));
            program->setUniformMat4("u_Transform.modelMatrix", glm::value_ptr(r->modelMatrix));
            program->setUniformMat3("u_Transform.normalMatrix", glm::value_ptr(normalMatrix));
        }
        program->setUniformMat4("u_Transform.modelViewProjMatrix", glm::value_ptr(mvp));
        description.program = program->id();
        context_.bindPipeline(context_.getPipeline(description));
        const SubMeshRange range = mesh->subMeshRange(r->subMeshIndex);
        if (range.indexCount > 0 && mesh->indexBuffer()) {
            context_.draw(&mesh->vertexBuffer(), mesh->indexBuffer(), range.indexOffset, range.indexCount, 1,
                          static_cast<std::int32_t>(range.vertexOffset));
        } else {
            context_.draw(&mesh->vertexBuffer(), nullptr, range.vertexOffset, range.vertexCount);
        }
    }
}

void WorldRenderer::addGBufferPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                   const PerspectiveCamera& camera) {
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    blackboard.add<GBufferData>() = graph.addCallbackPass<GBufferData>(
        "GBuffer Pass",
        [&](Builder& builder, GBufferData& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            auto make = [&](const char* name, PixelFormat format) {
                return builder.write(builder.create<FrameGraphTexture>(name, targetDesc(extent, format)), attachmentFlags);
            };
            data.depth = make("SceneDepth", PixelFormat::Depth24);
            data.normal = make("Normal", PixelFormat::RGB16F);
            data.albedo = make("Albedo SpecularWeight", PixelFormat::RGBA8_UNorm);
            data.emissive = make("Emissive", PixelFormat::RGB16F);
            data.metallicRoughnessAO = make("Metallic Roughness AO", PixelFormat::RGBA8_UNorm);
        },
        [this, extent, &camera](const GBufferData& data, FrameGraphPassResources& resources, void*) {
            const glm::vec4 zero(0.0f);
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.normal), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.albedo), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.emissive), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.metallicRoughnessAO), .clearColor = zero}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth), .clearDepth = 1.0f}});
            drawRenderables(opaque_, camera, false);
            context_.endRendering();
        });
}

void WorldRenderer::addLightsPass(FrameGraph& graph, FrameGraphBlackboard& blackboard) {
    const std::uint64_t bytes = 16 + sizeof(LightRecord) * std::max<std::size_t>(frameLights_.size(), 1);
    blackboard.add<LightsData>() = graph.addCallbackPass<LightsData>(
        "UploadLights",
        [bytes](Builder& builder, LightsData& data) {
            data.lights = builder.write(builder.create<FrameGraphBuffer>("LightsBuffer", {bytes}));
        },
        [this](const LightsData& data, FrameGraphPassResources& resources, void*) {
            Buffer& buffer = bufferOf(resources, data.lights);
            const std::uint32_t header[4] = {static_cast<std::uint32_t>(frameLights_.size()), 0, 0, 0};
            context_.upload(buffer, 0, sizeof(header), header);
            context_.upload(buffer, 16, sizeof(LightRecord) * frameLights_.size(), frameLights_.data());
        });
}

void WorldRenderer::addDeferredLightingPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent) {
    const FrameData frame = blackboard.get<FrameData>();
    const LightsData lights = blackboard.get<LightsData>();
    const GBufferData gbuffer = blackboard.get<GBufferData>();
    struct Data {
        FrameGraphResource hdr;
    };
    const Data& out = graph.addCallbackPass<Data>(
        "DeferredLighting Pass",
        [&](Builder& builder, Data& data) {
            builder.read(frame.frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(lights.lights, bindingFlags(BindingType::StorageBuffer, 1));
            builder.read(gbuffer.depth, bindingFlags(BindingType::Texture, 0));
            builder.read(gbuffer.normal, bindingFlags(BindingType::Texture, 1));
            builder.read(gbuffer.albedo, bindingFlags(BindingType::Texture, 2));
            builder.read(gbuffer.emissive, bindingFlags(BindingType::Texture, 3));
            builder.read(gbuffer.metallicRoughnessAO, bindingFlags(BindingType::Texture, 4));
            data.hdr = builder.write(builder.create<FrameGraphTexture>("SceneColorHDR", targetDesc(extent, PixelFormat::RGB16F)),
                                     attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.hdr), .clearColor = glm::vec4(0.0f)}}});
            context_.bindPipeline(context_.getPipeline(fullScreenPipeline(deferredLighting_)));
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
        });
    blackboard.add<SceneColorData>().hdr = out.hdr;
}

void WorldRenderer::addTonemapPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                   RenderSettings::Tonemap tonemap) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    struct Data {
        FrameGraphResource ldr;
    };
    const FrameGraphResource hdr = sceneColor.hdr;
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "Tonemapping",
        [&](Builder& builder, Data& data) {
            builder.read(hdr, bindingFlags(BindingType::Texture, 0));
            data.ldr = builder.write(builder.create<FrameGraphTexture>("SceneColor", targetDesc(extent, PixelFormat::RGB8_UNorm)),
                                     attachmentFlags);
        },
        [this, extent, tonemap](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.ldr)}}});
            tonemap_.setUniform("u_Tonemap", static_cast<unsigned>(tonemap));
            context_.bindPipeline(context_.getPipeline(fullScreenPipeline(tonemap_)));
            context_.draw(nullptr, nullptr, 0, 3);
            context_.endRendering();
        }).ldr;
}

void WorldRenderer::addWireframePass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                     const PerspectiveCamera& camera) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    struct Data {
        FrameGraphResource ldr;
    };
    const FrameGraphResource ldr = sceneColor.ldr;
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "Wireframe Pass",
        [&](Builder& builder, Data& data) { data.ldr = builder.write(ldr, attachmentFlags); },
        [this, extent, &camera](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.ldr)}}});
            const float wireColor[4] = {0.0f, 1.0f, 1.0f, 1.0f};
            wireframe_.setUniform("u_Color", wireColor, 4);
            drawRenderables(visible_, camera, true);
            context_.endRendering();
        }).ldr;
}

void WorldRenderer::addDebugDrawPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                     const PerspectiveCamera& camera, std::int64_t nowMs) {
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    const FrameGraphResource depth = blackboard.get<GBufferData>().depth;
    struct Data {
        FrameGraphResource ldr;
        FrameGraphResource depth;
    };
    const FrameGraphResource ldr = sceneColor.ldr;
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "DebugDrawPass Pass",
        [&](Builder& builder, Data& data) {
            data.depth = builder.read(depth, attachmentFlags);
            data.ldr = builder.write(ldr, attachmentFlags);
        },
        [this, extent, &camera, nowMs](const Data& data, FrameGraphPassResources& resources, void*) {
            // Depth-tested shapes test against the scene's depth without changing it.
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.ldr)}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth)}});
            if (debugDraw_) {
                debugDraw_->setCamera(camera.getViewProjection(), static_cast<int>(extent.width),
                                      static_cast<int>(extent.height));
            }
            dd::flush(nowMs);
            context_.endRendering();
        }).ldr;
}

void WorldRenderer::addFinalCompositionPass(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                            RenderSettings::OutputMode mode) {
    const GBufferData gbuffer = blackboard.get<GBufferData>();
    const SceneColorData sceneColor = blackboard.get<SceneColorData>();
    FrameGraphResource input = sceneColor.ldr;
    switch (mode) {
    case RenderSettings::OutputMode::Depth: input = gbuffer.depth; break;
    case RenderSettings::OutputMode::Emissive: input = gbuffer.emissive; break;
    case RenderSettings::OutputMode::BaseColor: input = gbuffer.albedo; break;
    case RenderSettings::OutputMode::Normal: input = gbuffer.normal; break;
    case RenderSettings::OutputMode::Metallic:
    case RenderSettings::OutputMode::Roughness:
    case RenderSettings::OutputMode::AmbientOcclusion: input = gbuffer.metallicRoughnessAO; break;
    case RenderSettings::OutputMode::HDR: input = sceneColor.hdr; break;
    default: break; // the images of passes not declared yet show the final colour
    }
    const auto shownMode = static_cast<unsigned>(input == sceneColor.ldr ? RenderSettings::OutputMode::FinalImage : mode);
    struct Data {};
    graph.addCallbackPass<Data>(
        "FinalComposition",
        [&](Builder& builder, Data&) {
            builder.read(input, bindingFlags(BindingType::Texture, 0));
            builder.setSideEffect();
        },
        [this, extent, shownMode](const Data&, FrameGraphPassResources&, void*) {
            context_.beginRendering({.area = areaOf(extent)});
            finalComposition_.setUniform("u_Mode", shownMode);
            context_.bindPipeline(context_.getPipeline(fullScreenPipeline(finalComposition_)));
            context_.draw(nullptr, nullptr, 0, 3);
        });
}

} // namespace ilx
