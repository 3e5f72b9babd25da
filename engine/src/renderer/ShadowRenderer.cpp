/*
 * Turns the camera and one optional directional light into cascaded shadow maps in the frame
 * graph. With a light, addPasses builds the cascades and culls the casters for each cascade into
 * members that the pass callbacks read later. It then chains one depth pass per cascade into the
 * layers of a single texture. Without a light, it imports a 1×1 layered depth texture that was
 * cleared at construction. In both cases an upload pass writes a CascadeBlock into a new buffer,
 * and both handles go into ShadowMapData.
 */
#include "engine/src/renderer/ShadowRenderer.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/scene/Frustum.h"
#include "engine/src/scene/PerspectiveCamera.h"

#include <glad/gl.h>

#include <string>

namespace ilx {

ShadowRenderer::ShadowRenderer(RenderContext& context, GeometryDrawer& drawer, std::uint32_t shadowMapSize)
    : context_(context), drawer_(drawer), size_(shadowMapSize) {
    // One layer per cascade, matching the descriptor used when this texture is imported below.
    dummy_ = context_.createTexture2D({1, 1}, PixelFormat::Depth24, 1, numShadowCascades);
    SamplerInfo sampler;
    sampler.compareRefToTexture = true;
    context_.setupSampler(dummy_, sampler);
    // Each layer is cleared to depth 1 by an otherwise empty rendering scope.
    for (std::uint32_t layer = 0; layer < numShadowCascades; ++layer) {
        context_.beginRendering({.area = {0, 0, 1, 1}, .depthAttachment = AttachmentInfo{.image = &dummy_, .layer = layer, .clearDepth = 1.0f}});
        context_.endRendering();
    }
}

ShadowRenderer::~ShadowRenderer() {
    context_.destroy(dummy_);
}

void ShadowRenderer::addPasses(FrameGraph& graph, FrameGraphBlackboard& blackboard, const PerspectiveCamera& camera,
                               const glm::vec3* shadowLightDirection, std::uint32_t shadowLightIndex,
                               const BoundingBox& sceneBounds, const std::vector<const Renderable*>& casters) {
    ShadowMapData& data = blackboard.add<ShadowMapData>();
    CascadeBlock block{};
    if (shadowLightDirection) {
        // cascades_ and cascadeCasters_ are members because the execute callbacks read them when
        // the graph runs, so they must stay unchanged until then; a second addPasses call before
        // that would overwrite them.
        cascades_ = buildShadowCascades(camera.getView(), camera.getFovDeg(), camera.getAspect(), camera.getNear(),
                                        camera.getFar(), *shadowLightDirection, sceneBounds, size_);
        for (int c = 0; c < numShadowCascades; ++c) {
            const auto ci = static_cast<std::size_t>(c);
            block.viewProjection[c] = cascades_.viewProjection[ci];
            block.splitDepths[c] = cascades_.splitDepths[ci];
            block.texelWorldSize[c] = cascades_.texelWorldSize[ci];
            block.depthPerMeter[c] = cascades_.depthPerMeter[ci];
            // Casters between the light and the cascade are clamped onto its near plane, so
            // only the sides and the far plane cull.
            Frustum frustum = Frustum::fromViewProjection(cascades_.viewProjection[ci]);
            // A plane with a zero normal and w = 1 evaluates to 1 at every point, whatever its
            // position.
            frustum.planes[Frustum::Near] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
            // Cleared each time so that casters from earlier frames do not accumulate.
            cascadeCasters_[ci].clear();
            for (const Renderable* r : casters) {
                if (frustum.intersects(r->worldBounds)) {
                    cascadeCasters_[ci].push_back(r);
                }
            }
        }
        block.shadowLightIndex = shadowLightIndex;
        block.numCascades = numShadowCascades;

        FrameGraphTexture::Desc desc;
        desc.extent = {size_, size_};
        desc.layers = numShadowCascades;
        desc.format = PixelFormat::Depth24;
        desc.shadowSampler = true;
        FrameGraphResource maps = invalidFrameGraphResource;
        for (int c = 0; c < numShadowCascades; ++c) {
            struct Pass {
                FrameGraphResource maps;
            };
            maps = graph.addCallbackPass<Pass>(
                "CSM #" + std::to_string(c),
                [&](Builder& builder, Pass& pass) {
                    // The first pass creates the layered texture, and each later pass writes the
                    // handle the previous one returned; this chains the passes in order over the
                    // same texture.
                    pass.maps = builder.write(c == 0 ? builder.create<FrameGraphTexture>("CascadedShadowMaps", desc) : maps,
                                              attachmentFlags);
                },
                [this, c](const Pass& pass, FrameGraphPassResources& resources, void*) {
                    const auto ci = static_cast<std::size_t>(c);
                    context_.beginRendering(
                        {.area = {0, 0, size_, size_},
                         .depthAttachment = AttachmentInfo{.image = &textureOf(resources, pass.maps),
                                                           .layer = static_cast<std::uint32_t>(c),
                                                           .clearDepth = 1.0f}});
                    GeometryDrawer::DrawState state;
                    state.pass = GeometryPass::ShadowDepth;
                    state.viewProjection = cascades_.viewProjection[ci];
                    state.depthClamp = true;
                    drawer_.draw(cascadeCasters_[ci], state);
                    context_.endRendering();
                }).maps;
        }
        data.shadowMaps = maps;
    } else {
        FrameGraphTexture::Desc desc;
        desc.extent = {1, 1};
        desc.layers = numShadowCascades;
        desc.format = PixelFormat::Depth24;
        desc.shadowSampler = true;
        data.shadowMaps = graph.import<FrameGraphTexture>("DummyShadowMaps", desc, FrameGraphTexture{&dummy_, nullptr});
    }
    struct Upload {
        FrameGraphResource cascades;
    };
    data.cascades = graph.addCallbackPass<Upload>(
        "UploadCascades",
        [](Builder& builder, Upload& upload) {
            upload.cascades = builder.write(builder.create<FrameGraphBuffer>("CascadeMatrices", {sizeof(CascadeBlock)}));
        },
        [this, block](const Upload& upload, FrameGraphPassResources& resources, void*) {
            context_.upload(bufferOf(resources, upload.cascades), 0, sizeof(block), &block);
        }).cascades;
}

} // namespace ilx
