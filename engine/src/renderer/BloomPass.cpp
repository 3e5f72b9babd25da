/*
 * Builds the bloom chain as frame-graph passes. addBrightColor reads SceneColorData::hdr and
 * halves it numDownsamples times. It then walks back up, each upsample merging the running result
 * with the downsampled level of its own size, and publishes the last texture as BrightColorData.
 * addBloom needs that entry and SceneColorData already on the blackboard, and swaps
 * SceneColorData::hdr for a texture that mixes both. The three shader programs are built once in
 * the constructor and shared by every frame's passes.
 */
#include "engine/src/renderer/BloomPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

#include <algorithm>
#include <vector>

namespace ilx {

BloomPass::BloomPass(RenderContext& context)
    : context_(context),
      downsample_(buildEngineProgram(context, "FullScreenTriangle.vert", "Downsample.frag")),
      upsample_(buildEngineProgram(context, "FullScreenTriangle.vert", "Upsample.frag")),
      bloom_(buildEngineProgram(context, "FullScreenTriangle.vert", "Bloom.frag")) {}

void BloomPass::addBrightColor(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, float radius) {
    struct Data {
        FrameGraphResource output;
    };
    std::vector<FrameGraphResource> levels;
    std::vector<Extent2D> extents;
    FrameGraphResource input = blackboard.get<SceneColorData>().hdr;
    Extent2D size = extent;
    // With a 1920×1080 extent the six levels are 960×540, 480×270, 240×135, 120×67, 60×33 and
    // 30×16: integer halving floors, and the clamp keeps a 1-pixel edge from reaching 0.
    for (int level = 0; level < numDownsamples; ++level) {
        size = {std::max<std::uint32_t>(size.width / 2, 1), std::max<std::uint32_t>(size.height / 2, 1)};
        // input becomes this pass's output, so each downsample reads the one before it and the
        // first reads the HDR scene colour.
        input = graph.addCallbackPass<Data>(
            "Downsample",
            [&](Builder& builder, Data& data) {
                builder.read(input, bindingFlags(BindingType::Texture, 0));
                data.output = builder.write(builder.create<FrameGraphTexture>("Downsampled", targetDesc(size, PixelFormat::RGB16F)),
                                            attachmentFlags);
            },
            [this, size, level](const Data& data, FrameGraphPassResources& resources, void*) {
                context_.beginRendering({.area = areaOf(size), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
                // The level index, 0 for the pass that reads the full-size HDR image, goes to the
                // shader as u_MipLevel.
                downsample_->setUniform("u_MipLevel", level);
                drawFullScreen(context_, *downsample_);
                context_.endRendering();
            }).output;
        levels.push_back(input);
        extents.push_back(size);
    }
    // Starts at numDownsamples - 2 (that is, 4) because the smallest level, levels[5], is already
    // the running input; the last pass writes at extents[0], half the frame size (960×540 in the
    // example above), not full size.
    for (int level = numDownsamples - 2; level >= 0; --level) {
        const auto li = static_cast<std::size_t>(level);
        const FrameGraphResource same = levels[li];
        const Extent2D target = extents[li];
        input = graph.addCallbackPass<Data>(
            "Upsample",
            [&](Builder& builder, Data& data) {
                builder.read(input, bindingFlags(BindingType::Texture, 0));
                // Binding 0 is the smaller running result, binding 1 the downsampled level whose
                // extent this pass writes.
                builder.read(same, bindingFlags(BindingType::Texture, 1));
                data.output = builder.write(builder.create<FrameGraphTexture>("Upsampled", targetDesc(target, PixelFormat::RGB16F)),
                                            attachmentFlags);
            },
            [this, target, radius](const Data& data, FrameGraphPassResources& resources, void*) {
                context_.beginRendering({.area = areaOf(target), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
                upsample_->setUniform("u_Radius", radius);
                drawFullScreen(context_, *upsample_);
                context_.endRendering();
            }).output;
    }
    blackboard.add<BrightColorData>().brightColor = input;
}

void BloomPass::addBloom(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, float strength) {
    // Held by reference because its hdr is replaced below; the old handle is copied first so the
    // Bloom pass reads the un-bloomed image, while passes added later that look up
    // SceneColorData::hdr get the mixed one.
    SceneColorData& sceneColor = blackboard.get<SceneColorData>();
    const FrameGraphResource bright = blackboard.get<BrightColorData>().brightColor;
    const FrameGraphResource hdr = sceneColor.hdr;
    struct Data {
        FrameGraphResource output;
    };
    sceneColor.hdr = graph.addCallbackPass<Data>(
        "Bloom",
        [&](Builder& builder, Data& data) {
            builder.read(hdr, bindingFlags(BindingType::Texture, 0));
            builder.read(bright, bindingFlags(BindingType::Texture, 1));
            data.output = builder.write(builder.create<FrameGraphTexture>("Scene w/ Bloom", targetDesc(extent, PixelFormat::RGB16F)),
                                        attachmentFlags);
        },
        [this, extent, strength](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
            bloom_->setUniform("u_Strength", strength);
            bloom_->setUniform("u_NumLevels", static_cast<float>(numDownsamples));
            drawFullScreen(context_, *bloom_);
            context_.endRendering();
        }).output;
}

} // namespace ilx
