#include "GlTestHarness.h"

#include <glad/gl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace ilx {
namespace {

using test::GlTest;

TEST_F(GlTest, SoftwareDriverFallsBackToFourFiveCore) {
    // llvmpipe refuses 4.6 core and grants 4.5 core, so the second request is the one kept.
    const GlVersion granted = test::sharedGlWindow().version();
    EXPECT_EQ(granted, (GlVersion{4, 5}));
    GLint profileMask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profileMask);
    EXPECT_NE(profileMask & GL_CONTEXT_CORE_PROFILE_BIT, 0);
    EXPECT_GE(parseGlVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION))), minimumGlVersion);
}

TEST_F(GlTest, DebugCollectorSeesAnInvalidCall) {
    glBindBuffer(GL_ARRAY_BUFFER, 987654); // never generated: invalid in a core context
    const auto errors = test::takeGlErrors();
    ASSERT_FALSE(errors.empty());
}

TEST_F(GlTest, BackBufferReadsBackTopDownAndSavesAsPng) {
    glViewport(0, 0, test::glTestWindowSize, test::glTestWindowSize);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The top half red: rows are counted from the bottom in GL.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, test::glTestWindowSize / 2, test::glTestWindowSize, test::glTestWindowSize / 2);
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    const test::PixelImage image = test::readBackBuffer(test::glTestWindowSize, test::glTestWindowSize);
    EXPECT_EQ(image.at(10, 10)[0], 255);
    EXPECT_EQ(image.at(10, 10)[2], 0);
    EXPECT_EQ(image.at(10, test::glTestWindowSize - 10)[0], 0);
    EXPECT_EQ(image.at(10, test::glTestWindowSize - 10)[2], 255);

    const std::filesystem::path png = std::filesystem::temp_directory_path() / "ilx_gl_readback_test.png";
    ASSERT_TRUE(test::writePng(png, image));
    EXPECT_GT(std::filesystem::file_size(png), 0u);
    std::filesystem::remove(png);
}

} // namespace
} // namespace ilx
