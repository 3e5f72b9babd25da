// Every tone curve of "TonemapPass.frag", on a float target: a ramp from 0 to 10^4 maps
// monotonically into [0, 1], with 0 to 0; a value it does not know maps like Clamp.
#include "GlTestHarness.h"

#include "engine/src/renderer/PassCommon.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/ShaderCodeBuilder.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <cmath>
#include <vector>

namespace ilx {
namespace {

class ToneCurveTest : public test::GlTest {};

TEST_F(ToneCurveTest, EveryCurveMapsARampMonotonicallyIntoTheUnitRange) {
    // The shader directory must be set before buildEngineProgram loads the pass files.
    setShaderDirectories({VORNIX_ENGINE_SHADER_DIR});
    RenderContext context(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
    constexpr std::uint32_t width = 512;
    std::vector<float> ramp(width * 3);
    for (std::uint32_t i = 0; i < width; ++i) {
        // 0, then 10^-4 ... 10^4 logarithmically.
        const float v = i == 0 ? 0.0f : std::pow(10.0f, -4.0f + 8.0f * static_cast<float>(i - 1) / (width - 2));
        ramp[i * 3] = ramp[i * 3 + 1] = ramp[i * 3 + 2] = v;
    }
    Texture input = context.createTexture2D({width, 1}, PixelFormat::RGB32F);
    SamplerInfo nearest;
    // Nearest filtering makes each output pixel read exactly its own input texel, so neighbouring
    // values never blend.
    nearest.minFilter = nearest.magFilter = GL_NEAREST;
    context.setupSampler(input, nearest);
    context.upload(input, 0, {width, 1}, GL_RGB, GL_FLOAT, ramp.data());
    // A 32-bit float output keeps the curve's result unquantised and unclamped, so the range check
    // below tests the shader itself.
    Texture output = context.createTexture2D({width, 1}, PixelFormat::RGBA32F);
    {
        std::vector<float> clamped;
        // Curves 0 to 4 are defined. 7 is not, and must match curve 0, which runs first and fills
        // clamped.
        for (unsigned curve : {0u, 1u, 2u, 3u, 4u, 7u}) {
            SCOPED_TRACE("curve " + std::to_string(curve));
            // The TONEMAP_CURVE define selects the curve at compile time, so each curve is a
            // separate program.
            OwnedProgram program = buildEngineProgram(context, "FullScreenTriangle.vert", "TonemapPass.frag",
                                                      {"TONEMAP_CURVE " + std::to_string(curve)});
            context.bindTexture(0, input);
            context.beginRendering({.area = {0, 0, width, 1}, .colorAttachments = {{.image = &output}}});
            drawFullScreen(context, *program);
            context.endRendering();
            std::vector<float> mapped(width * 4);
            glGetTextureImage(output.id(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(mapped.size() * sizeof(float)),
                              mapped.data());
            // Red channel of pixel 0, whose input is exactly 0.
            EXPECT_EQ(mapped[0], 0.0f);
            for (std::uint32_t i = 0; i < width; ++i) {
                const float v = mapped[i * 4];
                ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << i << ": " << v;
                if (i > 0) {
                    // The 1e-6 slack tolerates float rounding between neighbouring values.
                    ASSERT_GE(v, mapped[(i - 1) * 4] - 1e-6f) << i;
                }
            }
            EXPECT_GT(mapped[(width - 1) * 4], 0.9f) << "very bright is near white";
            if (curve == 0u) {
                clamped = mapped;
            } else if (curve == 7u) {
                EXPECT_EQ(mapped, clamped);
            }
        }
    }
    context.destroy(input);
    context.destroy(output);
}

} // namespace
} // namespace ilx
