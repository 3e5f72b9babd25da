/*
 * Runs the debug-draw module on a real GL context through `DDRenderInterfaceCoreGL`. The checks
 * are that a flush restores the caller's GL state and that reinitialising does not leak the glyph
 * texture. Setup builds each layer on the one before: the harness context, then `RenderContext`,
 * then the interface, then `dd::initialise`. Teardown runs in reverse, so `dd::shutdown` can
 * release its GL objects while the interface and context still exist.
 */
#include "engine/src/gizmo/DDRenderInterfaceCoreGL.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/renderer/RenderContext.h"
#include "tests/engine/renderer/GlTestHarness.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <gtest/gtest.h>

#include <memory>

namespace ilx {
namespace {

class DebugDrawGlTest : public test::GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // `RenderContext` loads the GL entry points through GLFW's loader, which the harness has
        // made ready.
        context = std::make_unique<RenderContext>(reinterpret_cast<GlProcLoader>(glfwGetProcAddress));
        renderInterface = std::make_unique<DDRenderInterfaceCoreGL>(context.get());
        dd::initialise(renderInterface.get());
    }
    void TearDown() override {
        dd::shutdown();
        renderInterface.reset();
        context.reset();
        GlTest::TearDown();
    }
    std::unique_ptr<RenderContext> context;
    std::unique_ptr<DDRenderInterfaceCoreGL> renderInterface;
};

TEST_F(DebugDrawGlTest, EndDrawRestoresEveryStateItTouched) {
    // A state of the caller's: depth test on and writing, culling on, blending on with its own
    // factors, a vertex array and a program bound.
    GLuint vertexArray = 0;
    glCreateVertexArrays(1, &vertexArray);
    ShaderProgram program = context->createGraphicsProgram("#version 450\nvoid main() { gl_Position = vec4(0.0); }\n",
                                                           "#version 450\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glEnablei(GL_BLEND, 0);
    // `GL_ONE, GL_ONE` differ from GL's default factors of `GL_ONE, GL_ZERO`, so a reset to
    // defaults instead of a restore would show up.
    glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ZERO, GL_ONE);
    glBindVertexArray(vertexArray);
    glUseProgram(program.id());

    renderInterface->setCamera(glm::mat4(1.0f), 64, 64);
    // One depth-tested line and one line without the depth test, plus a string, make the flush use
    // both line modes and the glyph path.
    dd::line({-0.5f, 0, 0}, {0.5f, 0, 0}, dd::colors::Red, 0, true);
    dd::line({-0.5f, 0.1f, 0}, {0.5f, 0.1f, 0}, dd::colors::Red, 0, false);
    dd::projectedText("x", {0, 0, 0}, dd::colors::White, glm::mat4(1.0f), 0, 0, 64, 64);
    // Flushes at time 1 with zero-duration shapes, so everything queued is drawn once.
    dd::flush(1);

    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    GLint boundVertexArray = 0, boundProgram = 0, srcRgb = 0, dstRgb = 0;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &boundVertexArray);
    glGetIntegerv(GL_CURRENT_PROGRAM, &boundProgram);
    glGetIntegerv(GL_BLEND_SRC_RGB, &srcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &dstRgb);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(depthMask, GL_TRUE);
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
    EXPECT_TRUE(glIsEnabledi(GL_BLEND, 0));
    EXPECT_EQ(srcRgb, GL_ONE);
    EXPECT_EQ(dstRgb, GL_ONE);
    EXPECT_EQ(static_cast<GLuint>(boundVertexArray), vertexArray);
    EXPECT_EQ(static_cast<GLuint>(boundProgram), program.id());

    // Undoes the caller's state so the next test starts from GL defaults.
    glBindVertexArray(0);
    glUseProgram(0);
    glDisablei(GL_BLEND, 0);
    glDeleteVertexArrays(1, &vertexArray);
    context->destroy(program);
}

TEST_F(DebugDrawGlTest, SecondInitialiseFreesTheOldGlyphTexture) {
    auto liveTextures = [] {
        int n = 0;
        // Counts texture names 1 to 255 that are live, which is enough to notice one extra glyph
        // texture.
        for (GLuint name = 1; name < 256; ++name) n += glIsTexture(name) ? 1 : 0;
        return n;
    };
    const int before = liveTextures();
    dd::initialise(renderInterface.get());
    // `SetUp` already initialised once. An unchanged count after two more calls means each call
    // deleted the texture it replaced.
    dd::initialise(renderInterface.get());
    EXPECT_EQ(liveTextures(), before);
}

} // namespace
} // namespace ilx
