/*
 * Adds the light propagation volume passes to a frame graph and derives the grid they fill.
 * addPasses chains the passes through frame-graph handles: the shadow map's position, normal and
 * flux targets feed radiance injection, whose three volumes feed each propagation step in turn,
 * and the shadow map targets and final R, G and B volumes are published on the blackboard.
 * addDebugVPL reads that published shadow map record, so it must follow addPasses on the same
 * blackboard. lightViewProjection_ and vplArea_ are set while the passes are built and are read by
 * the execute callbacks through this.
 */
#include "engine/src/renderer/GlobalIllumination.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

#include <glad/gl.h>
#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace ilx {

namespace {

// Each colour channel gets its own 3D texture with one RGBA16F texel per grid cell, sized
// grid.size on all three axes.
FrameGraphTexture::Desc volumeDesc(const PropagationGrid& grid) {
    FrameGraphTexture::Desc desc;
    desc.extent = {grid.size.x, grid.size.y};
    desc.depth = grid.size.z;
    desc.format = PixelFormat::RGBA16F;
    return desc;
}

// Same state as a full-screen draw, but emitting points, one per virtual point light sample.
GraphicsPipeline pointPipeline(const ShaderProgram& program) {
    GraphicsPipeline p = fullScreenPipeline(program);
    p.topology = GL_POINTS;
    return p;
}

} // namespace

GlobalIllumination::GlobalIllumination(RenderContext& context, GeometryDrawer& drawer)
    : context_(context),
      drawer_(drawer),
      injection_(buildEngineProgram(context, "RadianceInjection.vert", "RadianceInjection.frag", {}, "RadianceInjection.geom")),
      propagation_(
          buildEngineProgram(context, "RadiancePropagation.vert", "RadiancePropagation.frag", {}, "RadiancePropagation.geom")),
      debugVPL_(buildEngineProgram(context, "DebugVPL.vert", "DebugVPL.frag", {}, "DebugVPL.geom")) {}

// Worked example: a box extent of (10, 5, 2.5) gives cellSize 10 / 32 = 0.3125 and size (32, 16,
// 8), so cells stay cubic and only the longest side reaches maxGridCells.
PropagationGrid GlobalIllumination::gridFor(const BoundingBox& bounds) {
    PropagationGrid grid;
    if (bounds.isEmpty()) {
        return grid;
    }
    const glm::vec3 extent = bounds.max - bounds.min;
    for (int i = 0; i < 3; ++i) {
        // The negated comparison also rejects NaN extents; any rejected axis returns the grid
        // before valid is set.
        if (!std::isfinite(bounds.min[i]) || !std::isfinite(bounds.max[i]) || !(extent[i] > 1e-4f)) {
            return grid;
        }
    }
    const float longest = std::max({extent.x, extent.y, extent.z});
    grid.cellSize = longest / static_cast<float>(maxGridCells);
    grid.minCorner = bounds.min;
    for (int i = 0; i < 3; ++i) {
        // The clamp caps float rounding on the longest axis, where extent / cellSize should come
        // out at exactly maxGridCells.
        grid.size[i] = std::clamp(static_cast<std::uint32_t>(std::ceil(extent[i] / grid.cellSize)), 1u, maxGridCells);
    }
    grid.valid = true;
    return grid;
}

void GlobalIllumination::addPasses(FrameGraph& graph, FrameGraphBlackboard& blackboard, const glm::vec3& lightDirection,
                                   const glm::vec3& lightIntensity, const BoundingBox& bounds, const PropagationGrid& grid,
                                   const std::vector<const Renderable*>& casters, int propagations) {
    // The light's view of the whole scene box.
    const glm::vec3 center = (bounds.min + bounds.max) * 0.5f;
    // Half the box diagonal is the radius of a sphere around the whole box; the floor keeps a
    // degenerate box from giving a zero-size projection.
    const float radius = std::max(glm::length(bounds.max - bounds.min) * 0.5f, 1e-3f);
    glm::vec3 direction = lightDirection;
    const float length = glm::length(direction);
    // A zero-length light direction falls back to straight down instead of dividing by zero.
    direction = length > 1e-6f ? direction / length : glm::vec3(0.0f, -1.0f, 0.0f);
    // lookAt needs an up vector that is not parallel to the view direction, so near-vertical light
    // switches to +Z.
    const glm::vec3 up = std::abs(direction.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    // Each virtual point light stands for one square of the light's view, which is 2·radius wide
    // and split into vplResolution samples per side; with radius 64 the side is 128 / 128 = 1 and
    // vplArea_ is 1.
    const float sampleSide = 2.0f * radius / static_cast<float>(vplResolution);
    vplArea_ = sampleSide * sampleSide;
    // The eye sits radius + 1 behind the centre, so the bounding sphere spans depths 1 to 2·radius
    // + 1, inside the far plane at 2·radius + 2.
    lightViewProjection_ = glm::ortho(-radius, radius, -radius, radius, 0.0f, 2.0f * radius + 2.0f) *
                           glm::lookAt(center - direction * (radius + 1.0f), center, up);

    struct Rsm {
        FrameGraphResource depth, position, normal, flux;
    };
    const Extent2D rsmExtent{rsmSize, rsmSize};
    const Rsm rsm = graph.addCallbackPass<Rsm>(
        "ReflectiveShadowMap",
        [&](Builder& builder, Rsm& data) {
            auto make = [&](const char* name, PixelFormat format) {
                return builder.write(builder.create<FrameGraphTexture>(name, targetDesc(rsmExtent, format)), attachmentFlags);
            };
            data.depth = make("RSM/Depth", PixelFormat::Depth24);
            data.position = make("RSM/Position", PixelFormat::RGB16F);
            data.normal = make("RSM/Normal", PixelFormat::RGB16F);
            data.flux = make("RSM/Flux", PixelFormat::RGB16F);
        },
        [this, rsmExtent, lightIntensity, &casters](const Rsm& data, FrameGraphPassResources& resources, void*) {
            // casters is captured by reference and read only when the graph executes, which is why
            // it must outlive execution; rsmExtent and lightIntensity are copies.
            const glm::vec4 zero(0.0f);
            context_.beginRendering({.area = areaOf(rsmExtent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.position), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.normal), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.flux), .clearColor = zero}},
                                     .depthAttachment = AttachmentInfo{.image = &textureOf(resources, data.depth), .clearDepth = 1.0f}});
            GeometryDrawer::DrawState state;
            state.pass = GeometryPass::ReflectiveShadowMap;
            state.viewProjection = lightViewProjection_;
            state.lightIntensity = lightIntensity;
            // Depth clamping keeps casters that lie beyond the near or far plane in the map
            // instead of clipping them away.
            state.depthClamp = true;
            drawer_.draw(casters, state);
            context_.endRendering();
        });
    // Later passes, addDebugVPL among them, find the shadow map targets through this record.
    ReflectiveShadowMapData& rsmRecord = blackboard.add<ReflectiveShadowMapData>();
    rsmRecord = {rsm.depth, rsm.position, rsm.normal, rsm.flux};

    struct Volumes {
        FrameGraphResource r, g, b;
    };
    const Extent2D layerExtent{grid.size.x, grid.size.y};
    Volumes volumes = graph.addCallbackPass<Volumes>(
        "RadianceInjection",
        [&](Builder& builder, Volumes& data) {
            builder.read(rsm.position, bindingFlags(BindingType::Texture, 0));
            builder.read(rsm.normal, bindingFlags(BindingType::Texture, 1));
            builder.read(rsm.flux, bindingFlags(BindingType::Texture, 2));
            // The volumes are written as colour attachments, one per channel, so a single pass
            // renders into all three.
            data.r = builder.write(builder.create<FrameGraphTexture>("SH/R", volumeDesc(grid)), attachmentFlags);
            data.g = builder.write(builder.create<FrameGraphTexture>("SH/G", volumeDesc(grid)), attachmentFlags);
            data.b = builder.write(builder.create<FrameGraphTexture>("SH/B", volumeDesc(grid)), attachmentFlags);
        },
        [this, layerExtent, grid](const Volumes& data, FrameGraphPassResources& resources, void*) {
            const glm::vec4 zero(0.0f);
            // Clearing to zero first matters because injection only adds into the volumes.
            context_.beginRendering({.area = areaOf(layerExtent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.r), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.g), .clearColor = zero},
                                                          {.image = &textureOf(resources, data.b), .clearColor = zero}}});
            setGridUniforms(*injection_, grid);
            injection_->setUniform("u_RSMResolution", vplResolution);
            injection_->setUniform("u_VPLArea", vplArea_);
            GraphicsPipeline pipeline = pointPipeline(*injection_);
            for (std::size_t i = 0; i < 3; ++i) {
                // Additive blending on every attachment sums the light of all samples that land in
                // the same cell.
                pipeline.blend[i] = {true, GL_ONE, GL_ONE, GL_FUNC_ADD, GL_ONE, GL_ONE, GL_FUNC_ADD};
            }
            context_.bindPipeline(context_.getPipeline(pipeline));
            // No vertex or index buffer is bound; vplResolution² = 16384 points are drawn, one per
            // sample.
            context_.draw(nullptr, nullptr, 0, vplResolution * vplResolution);
            context_.endRendering();
        });

    for (int step = 0; step < propagations; ++step) {
        // Copied so that this step's setup reads the previous step's output while volumes is
        // reassigned to the new one.
        const Volumes input = volumes;
        volumes = graph.addCallbackPass<Volumes>(
            "RadiancePropagation #" + std::to_string(step),
            [&](Builder& builder, Volumes& data) {
                builder.read(input.r, bindingFlags(BindingType::Texture, 0));
                builder.read(input.g, bindingFlags(BindingType::Texture, 1));
                builder.read(input.b, bindingFlags(BindingType::Texture, 2));
                // Each step gets fresh textures, so the step never reads and writes the same
                // volume and the frame graph sees them as separate resources.
                data.r = builder.write(builder.create<FrameGraphTexture>("SH/R", volumeDesc(grid)), attachmentFlags);
                data.g = builder.write(builder.create<FrameGraphTexture>("SH/G", volumeDesc(grid)), attachmentFlags);
                data.b = builder.write(builder.create<FrameGraphTexture>("SH/B", volumeDesc(grid)), attachmentFlags);
            },
            [this, layerExtent, grid](const Volumes& data, FrameGraphPassResources& resources, void*) {
                context_.beginRendering({.area = areaOf(layerExtent),
                                         .colorAttachments = {{.image = &textureOf(resources, data.r)},
                                                              {.image = &textureOf(resources, data.g)},
                                                              {.image = &textureOf(resources, data.b)}}});
                setGridUniforms(*propagation_, grid);
                context_.bindPipeline(context_.getPipeline(fullScreenPipeline(*propagation_)));
                // Three vertices give one triangle covering the layer, drawn with grid.size.z as
                // the last count so that every depth layer is covered.
                context_.draw(nullptr, nullptr, 0, 3, grid.size.z);
                context_.endRendering();
            });
    }
    // With zero propagations this is the injection output itself.
    LightPropagationVolumesData& record = blackboard.add<LightPropagationVolumesData>();
    record = {volumes.r, volumes.g, volumes.b};
}

void GlobalIllumination::addDebugVPL(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent,
                                     const glm::mat4& viewProjection, const PropagationGrid& grid) {
    // Held by reference so that the pass result replaces SceneColorData::ldr for every later
    // reader.
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    const ReflectiveShadowMapData rsm = blackboard.get<ReflectiveShadowMapData>();
    // The old handle is copied out before the assignment below overwrites it, and the pass writes
    // to that old version.
    const FrameGraphResource ldr = sceneColor.ldr;
    struct Data {
        FrameGraphResource ldr;
    };
    sceneColor.ldr = graph.addCallbackPass<Data>(
        "DebugVPL",
        [&](Builder& builder, Data& data) {
            builder.read(rsm.position, bindingFlags(BindingType::Texture, 0));
            // Units 0 and 2 match injection's position and flux bindings; the normal target is not
            // read here.
            builder.read(rsm.flux, bindingFlags(BindingType::Texture, 2));
            data.ldr = builder.write(ldr, attachmentFlags);
        },
        [this, extent, viewProjection, grid](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.ldr)}}});
            setGridUniforms(*debugVPL_, grid);
            debugVPL_->setUniform("u_RSMResolution", vplResolution);
            debugVPL_->setUniformMat4("u_VP", glm::value_ptr(viewProjection));
            context_.bindPipeline(context_.getPipeline(pointPipeline(*debugVPL_)));
            context_.draw(nullptr, nullptr, 0, vplResolution * vplResolution);
            context_.endRendering();
        }).ldr;
}

} // namespace ilx
