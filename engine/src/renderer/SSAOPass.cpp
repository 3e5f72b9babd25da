/*
 * Builds the fixed sample kernel and a 4×4 noise texture once, at construction. After that, add
 * registers one frame-graph pass per frame that draws a full-screen triangle reading the frame
 * uniform block, depth and normals. The pass writes an R8 "SSAO" image cleared to 1, and its
 * handle goes into the blackboard's SSAOData. add expects FrameData and GBufferData to be on the
 * blackboard already. BlurPass adds a blur in one direction and returns the new image, so a caller
 * runs it twice, feeding the first result into the second.
 */
#include "engine/src/renderer/SSAOPass.h"

#include "engine/src/renderer/FrameGraphBindings.h"
#include "engine/src/renderer/FrameRecords.h"

#include <glad/gl.h>
#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>

namespace ilx {

std::vector<glm::vec3> SSAOPass::makeKernel(std::uint32_t size) {
    // Few samples must still cover the hemisphere: heights are stratified (cosine 0.1 to 1,
    // more of them low, where neighbouring surfaces occlude),
    // azimuths advance by the golden angle, and lengths (denser near the centre) are the product
    // of two low-discrepancy sequences (golden and plastic ratio), so short and long samples meet
    // every height. A fixed seed jitters each within its stratum.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr float goldenAngleRad = 2.39996323f;
    constexpr float goldenRatioFraction = 0.618034f;
    constexpr float plasticFraction = 0.754878f;
    std::vector<glm::vec3> kernel;
    kernel.reserve(size);
    for (std::uint32_t i = 0; i < size; ++i) {
        // Stratum i covers heights from i/size to (i+1)/size; with size 32, i = 0 gives z near 0.1
        // and i = 31 gives z between about 0.95 and 1.
        const float height = (static_cast<float>(i) + unit(random)) / static_cast<float>(size);
        const float z = 0.1f + 0.9f * height * height;
        // The ring radius makes the direction unit length; max guards against a tiny negative from
        // rounding when z is near 1.
        const float ring = std::sqrt(std::max(0.0f, 1.0f - z * z));
        const float azimuthRad = static_cast<float>(i) * goldenAngleRad + unit(random) * 0.5f;
        const glm::vec3 direction(ring * std::cos(azimuthRad), ring * std::sin(azimuthRad), z);
        const float t = std::fmod((static_cast<float>(i) + unit(random)) * goldenRatioFraction, 1.0f);
        const float u = std::fmod((static_cast<float>(i) + unit(random)) * plasticFraction, 1.0f);
        // Both factors lie in [0, 1], so every sample stays inside the unit hemisphere; squaring t
        // biases the second factor towards 0.1.
        kernel.push_back(direction * (std::cbrt(u) * (0.1f + 0.9f * t * t)));
    }
    return kernel;
}

SSAOPass::SSAOPass(RenderContext& context, std::uint32_t kernelSize)
    : context_(context),
      program_(buildEngineProgram(context, "FullScreenTriangle.vert", "SSAO.frag",
                                  {"KERNEL_SIZE " + std::to_string(kernelSize)})) {
    const std::vector<glm::vec3> kernel = makeKernel(kernelSize);
    // Passes the address of the first x, relying on glm::vec3 holding three packed floats so the
    // whole vector reads as one float array.
    program_->setUniformArray("u_Kernel[0]", &kernel[0].x, static_cast<int>(kernel.size()));
    std::mt19937 random(4321);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> noise;
    // Sixteen RGB texels fill the 4×4 texture; the fixed seed gives the same noise on every run.
    for (int i = 0; i < 16; ++i) {
        noise.insert(noise.end(), {unit(random), unit(random), 0.5f});
    }
    noise_ = context_.createTexture2D({4, 4}, PixelFormat::RGB16F);
    SamplerInfo sampler;
    // Nearest filtering keeps each noise texel distinct, and repeat lets coordinates beyond 1 tile
    // the texture.
    sampler.minFilter = sampler.magFilter = GL_NEAREST;
    sampler.wrapS = sampler.wrapT = sampler.wrapR = GL_REPEAT;
    context_.setupSampler(noise_, sampler);
    context_.upload(noise_, 0, {4, 4}, GL_RGB, GL_FLOAT, noise.data());
}

SSAOPass::~SSAOPass() {
    context_.destroy(noise_);
}

void SSAOPass::add(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent) {
    const FrameGraphResource frameBlock = blackboard.get<FrameData>().frameBlock;
    const GBufferData gbuffer = blackboard.get<GBufferData>();
    struct Data {
        FrameGraphResource ssao;
    };
    blackboard.add<SSAOData>().ssao = graph.addCallbackPass<Data>(
        "SSAO",
        [&](Builder& builder, Data& data) {
            builder.read(frameBlock, bindingFlags(BindingType::UniformBuffer, 0));
            builder.read(gbuffer.depth, bindingFlags(BindingType::Texture, 0));
            builder.read(gbuffer.normal, bindingFlags(BindingType::Texture, 1));
            data.ssao = builder.write(builder.create<FrameGraphTexture>("SSAO", targetDesc(extent, PixelFormat::R8_UNorm)),
                                      attachmentFlags);
        },
        [this, extent](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent),
                                     .colorAttachments = {{.image = &textureOf(resources, data.ssao), .clearColor = glm::vec4(1.0f)}}});
            // The noise texture is bound directly on unit 2, next to the frame graph's texture
            // bindings 0 and 1, because it is not a frame-graph resource.
            context_.bindTexture(2, noise_);
            drawFullScreen(context_, *program_);
            context_.endRendering();
        }).ssao;
}

BlurPass::BlurPass(RenderContext& context)
    : context_(context), program_(buildEngineProgram(context, "FullScreenTriangle.vert", "Blur.frag")) {}

// Returns the new image's handle; for a separable blur, call once with horizontal true and feed
// the result into a second call with it false.
FrameGraphResource BlurPass::add(FrameGraph& graph, FrameGraphResource input, Extent2D extent, PixelFormat format,
                                 bool horizontal, float scale) {
    struct Data {
        FrameGraphResource output;
    };
    return graph.addCallbackPass<Data>(
        horizontal ? "Horizontal" : "Vertical",
        [&](Builder& builder, Data& data) {
            builder.read(input, bindingFlags(BindingType::Texture, 0));
            data.output = builder.write(builder.create<FrameGraphTexture>("Blurred", targetDesc(extent, format)), attachmentFlags);
        },
        [this, extent, horizontal, scale](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
            // The uniforms are set when the pass executes because one program serves both
            // directions.
            program_->setUniform("u_Horizontal", horizontal ? 1 : 0);
            program_->setUniform("u_Scale", scale);
            drawFullScreen(context_, *program_);
            context_.endRendering();
        }).output;
}

} // namespace ilx
