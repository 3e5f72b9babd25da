/*
 * Turns an equirectangular panorama texture into a cube map on the GPU with one compute shader.
 * The constructor compiles the program through the render context and the destructor frees it, so
 * that context must outlive the converter. `convert` allocates the cube map, binds the panorama as
 * texture 0 and the cube map as image 0, dispatches one invocation per texel of each face, and
 * puts up a barrier before returning.
 */
#include "engine/src/app/CubemapConverter.h"

#include "engine/src/renderer/RenderContext.h"

#include <glad/gl.h>

#include <bit>
#include <numbers>

namespace ilx {
namespace {

// One invocation per texel of every face: the texel's direction gives the longitude and
// latitude read from the panorama (top row of the image at the zenith).
constexpr const char* kComputeSource = R"(#version 450 core
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(binding = 0) uniform sampler2D t_Equirectangular;
layout(binding = 0, rgba16f) uniform writeonly imageCube o_Cubemap;

vec3 faceDirection(uvec3 id, float size) {
    vec2 st = (vec2(id.xy) + 0.5) / size * 2.0 - 1.0;
    switch (id.z) {
        case 0: return vec3(1.0, -st.y, -st.x);
        case 1: return vec3(-1.0, -st.y, st.x);
        case 2: return vec3(st.x, 1.0, st.y);
        case 3: return vec3(st.x, -1.0, -st.y);
        case 4: return vec3(st.x, -st.y, 1.0);
        default: return vec3(-st.x, -st.y, -1.0);
    }
}

void main() {
    float size = float(imageSize(o_Cubemap).x);
    if (gl_GlobalInvocationID.x >= uint(size) || gl_GlobalInvocationID.y >= uint(size)) return;
    vec3 d = normalize(faceDirection(gl_GlobalInvocationID, size));
    const float pi = 3.14159265358979;
    vec2 uv = vec2(atan(d.z, d.x) / (2.0 * pi) + 0.5, acos(clamp(d.y, -1.0, 1.0)) / pi);
    imageStore(o_Cubemap, ivec3(gl_GlobalInvocationID), vec4(textureLod(t_Equirectangular, uv, 0.0).rgb, 1.0));
}
)";

} // namespace

CubemapConverter::CubemapConverter(RenderContext& context)
    : context_(context), program_(context.createComputeProgram(kComputeSource)) {}

CubemapConverter::~CubemapConverter() { context_.destroy(program_); }

// Face size is the image height times 2/π, rounded down to a multiple of 8, then up to a power of
// two, and at least 8. For height 1024: 651.9 becomes 651, then 648, then 1024. For height 2: 1
// becomes 0, bit_ceil(0) = 1, so the result is 8.
std::uint32_t CubemapConverter::faceSize(std::uint32_t imageHeight) {
    const auto size = static_cast<std::uint32_t>(static_cast<double>(imageHeight) * 2.0 / std::numbers::pi);
    const std::uint32_t multipleOf8 = size / 8 * 8;
    return std::max<std::uint32_t>(8, std::bit_ceil(multipleOf8));
}

Texture CubemapConverter::convert(const Texture& equirectangular, std::uint32_t faceSize) {
    // Image stores need four channels; the fourth is 1.
    Texture cubemap = context_.createCubemap(faceSize, PixelFormat::RGBA16F);
    SamplerInfo sampler;
    context_.setupSampler(cubemap, sampler);
    context_.bindComputeProgram(program_);
    context_.bindTexture(0, equirectangular);
    context_.bindImage(0, cubemap, 0, GL_WRITE_ONLY);
    // The groups match the shader's 8×8 local size and are rounded up: a face size of 20 gives 3×3
    // groups, and the shader skips texels at 20 or beyond. The z count of 6 covers the six faces.
    context_.dispatch((faceSize + 7) / 8, (faceSize + 7) / 8, 6);
    // Later texture sampling and image access see the shader's writes only after this barrier.
    context_.memoryBarrier(GL_TEXTURE_FETCH_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    return cubemap;
}

} // namespace ilx
