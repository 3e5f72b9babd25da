/*
 * Builds the split-sum lighting inputs on the GPU. The constructor compiles four programs and
 * renders the BRDF table once with a full-screen triangle. generate copies an environment cube
 * into a mip-mapped cube, filters that copy into the irradiance cube and into each mip level of
 * the pre-filtered cube, and then frees the copy. renderCube is the shared step: it draws a cube
 * into each of the six layers of one mip level of a target. release frees the two generated maps;
 * it runs before each regeneration and in the destructor.
 */
#include "engine/src/renderer/ImageBasedLighting.h"

#include "engine/src/core/Log.h"

#include <glad/gl.h>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <algorithm>

namespace ilx {

namespace {

// View matrices of the six cube faces (+X, −X, +Y, −Y, +Z, −Z) as GL samples them.
glm::mat4 faceView(int face) {
    // The face order and up vectors follow GL's cube-map layout, in which the side faces use −Y as
    // up; any other up vector would rotate or flip the face images.
    const glm::vec3 targets[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const glm::vec3 ups[6] = {{0, -1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}, {0, -1, 0}, {0, -1, 0}};
    return glm::lookAt(glm::vec3(0.0f), targets[face], ups[face]);
}

SamplerInfo cubeSampler(bool mipmapped) {
    SamplerInfo sampler;
    sampler.mipmapMode = mipmapped ? GL_LINEAR : 0;
    return sampler;
}

} // namespace

ImageBasedLighting::ImageBasedLighting(RenderContext& context, const Parameters& parameters)
    : context_(context),
      parameters_(parameters),
      brdfProgram_(buildEngineProgram(context, "FullScreenTriangle.vert", "IBL/GenerateBRDF.frag")),
      copyProgram_(buildEngineProgram(context, "Cube.vert", "Skybox.frag")),
      irradianceProgram_(buildEngineProgram(context, "Cube.vert", "IBL/GenerateIrradianceMap.frag")),
      prefilterProgram_(buildEngineProgram(context, "Cube.vert", "IBL/PrefilterEnvMap.frag")) {
    const Extent2D extent{parameters_.brdfSize, parameters_.brdfSize};
    brdf_ = context_.createTexture2D(extent, PixelFormat::RG16F);
    context_.setupSampler(brdf_, SamplerInfo{});
    brdfProgram_->setUniform("u_NumSamples", parameters_.brdfSamples);
    context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &brdf_}}});
    drawFullScreen(context_, *brdfProgram_);
    context_.endRendering();
}

ImageBasedLighting::~ImageBasedLighting() {
    release();
    context_.destroy(brdf_);
}

void ImageBasedLighting::release() {
    // Each map is destroyed and then reset, so a later call, such as the destructor after an
    // explicit release, frees nothing twice.
    for (std::optional<Texture>* map : {&irradiance_, &prefiltered_}) {
        if (*map) {
            context_.destroy(**map);
            map->reset();
        }
    }
}

void ImageBasedLighting::renderCube(Texture& target, std::uint32_t mipLevel, const ShaderProgram& program) {
    // The face size of the mip level, never below 1. A 128 target gives 16 at level 3, and 1 from
    // level 7 on.
    const std::uint32_t size = std::max<std::uint32_t>(target.extent().width >> mipLevel, 1);
    // A 90° field of view at aspect 1 makes each view's frustum cover exactly one cube face.
    const glm::mat4 projection = glm::perspective(glm::radians(90.0f), 1.0f, 0.1f, 10.0f);
    // The full-screen pipeline has no depth test and no culling, so the cube around the camera is
    // visible from inside.
    GraphicsPipeline pipeline = fullScreenPipeline(program);
    for (int face = 0; face < 6; ++face) {
        const glm::mat4 viewProjection = projection * faceView(face);
        program.setUniformMat4("u_ViewProjMatrix", glm::value_ptr(viewProjection));
        context_.beginRendering({.area = {0, 0, size, size},
                                 .colorAttachments = {{.image = &target,
                                                       .mipLevel = mipLevel,
                                                       .layer = static_cast<std::uint32_t>(face)}}});
        context_.bindPipeline(context_.getPipeline(pipeline));
        // 36 vertices and no buffers, so the cube's 12 triangles must be produced by the vertex
        // shader.
        context_.draw(nullptr, nullptr, 0, 36);
        context_.endRendering();
    }
}

void ImageBasedLighting::generate(const Texture& environment) {
    release();
    // A mip-mapped copy of the environment: the filters read the level matching each sample.
    Texture copy = context_.createCubemap(parameters_.environmentSize, PixelFormat::RGB16F, 0);
    context_.setupSampler(copy, cubeSampler(true));
    context_.bindTexture(0, environment);
    // The environment, bound to unit 0, is drawn into level 0 of the copy; generateMipmaps then
    // builds the lower levels from it.
    renderCube(copy, 0, *copyProgram_);
    context_.generateMipmaps(copy);

    irradiance_ = context_.createCubemap(parameters_.irradianceSize, PixelFormat::RGB16F);
    context_.setupSampler(*irradiance_, cubeSampler(false));
    irradianceProgram_->setUniform("u_NumSamples", parameters_.irradianceSamples);
    context_.bindTexture(0, copy);
    renderCube(*irradiance_, 0, *irradianceProgram_);

    // The level count is kept between 1 and the full mip chain of prefilteredSize, so a request of
    // 0 still yields one level.
    const std::uint32_t levels =
        std::clamp<std::uint32_t>(parameters_.prefilteredLevels, 1, fullMipChainLevels({parameters_.prefilteredSize, parameters_.prefilteredSize}));
    prefiltered_ = context_.createCubemap(parameters_.prefilteredSize, PixelFormat::RGB16F, levels);
    context_.setupSampler(*prefiltered_, cubeSampler(true));
    prefilterProgram_->setUniform("u_NumSamples", parameters_.prefilteredSamples);
    for (std::uint32_t level = 0; level < levels; ++level) {
        // Roughness spreads evenly from 0 to 1 across the levels; with a single level it is 0,
        // which avoids a division by zero.
        const float roughness = levels > 1 ? static_cast<float>(level) / static_cast<float>(levels - 1) : 0.0f;
        prefilterProgram_->setUniform("u_Roughness", roughness);
        context_.bindTexture(0, copy);
        renderCube(*prefiltered_, level, *prefilterProgram_);
    }
    context_.destroy(copy);
    ILX_INFO("Image-based lighting generated ({} irradiance, {} pre-filtered in {} levels)", parameters_.irradianceSize,
             parameters_.prefilteredSize, levels);
}

} // namespace ilx
