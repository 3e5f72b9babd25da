/*
 * Gives every GL test one hidden debug window and one shared list of errors. The first call to
 * sharedGlWindow creates the window and installs collectDebugMessage, which appends each error
 * message that does not come from the shader compiler to the function-local list. takeGlErrors
 * drains glGetError into that same list, then returns it and leaves it empty. GlTest calls it in
 * SetUp to drop earlier errors and again in TearDown, where each remaining entry becomes a test
 * failure. readBackBuffer and writePng turn the back buffer into a top-down RGBA image and store
 * it as a PNG.
 */
#include "GlTestHarness.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <fmt/format.h>

#include <memory>

namespace ilx::test {

namespace {

// A function-local static, so the list is constructed on first use, before the first callback can
// reach it. The debug callback and takeGlErrors both append to this one list.
std::vector<std::string>& collectedErrors() {
    static std::vector<std::string> errors;
    return errors;
}

void GLAPIENTRY collectDebugMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                    const GLchar* message, const void*) {
    (void)severity;
    // Compiler diagnostics of a shader that is meant to fail are not GL errors; the failing
    // build reports them through its own result.
    if (type == GL_DEBUG_TYPE_ERROR && source != GL_DEBUG_SOURCE_SHADER_COMPILER) {
        // The message is built from its given length rather than read up to a terminator. The id
        // is printed in hex.
        collectedErrors().push_back(fmt::format("GL error {:#x}: {}", id, std::string(message, length)));
    }
}

} // namespace

GlWindow& sharedGlWindow() {
    // Built once on first use and kept until the program exits. Synchronous debug output makes the
    // callback run inside the failing GL call, so the message lands in the list while the test
    // that caused it is still running.
    static std::unique_ptr<GlWindow> window = [] {
        GlWindowOptions options;
        options.width = glTestWindowSize;
        options.height = glTestWindowSize;
        options.title = "gl test";
        options.visible = false;
        options.debugContext = true;
        auto created = std::make_unique<GlWindow>(options);
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(collectDebugMessage, nullptr);
        return created;
    }();
    return *window;
}

std::vector<std::string> takeGlErrors() {
    // glGetError returns one pending code per call, so it is called until GL_NO_ERROR to clear
    // every flag.
    for (GLenum code = glGetError(); code != GL_NO_ERROR; code = glGetError()) {
        collectedErrors().push_back(fmt::format("glGetError {:#x}", code));
    }
    std::vector<std::string> errors;
    // The swap leaves the shared list empty, so each message is returned once only.
    errors.swap(collectedErrors());
    return errors;
}

void GlTest::SetUp() {
    sharedGlWindow().makeCurrent();
    // Discards errors raised before this test, so only the test's own errors can fail it.
    takeGlErrors();
}

void GlTest::TearDown() {
    // Makes the shared context current again before draining, so the errors come from that
    // context.
    sharedGlWindow().makeCurrent();
    for (const std::string& error : takeGlErrors()) {
        ADD_FAILURE() << error;
    }
}

PixelImage readBackBuffer(int width, int height) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
    std::vector<std::uint8_t> bottomUp(image.rgba.size());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // Reads the default framebuffer's back buffer, so this must run before the buffers are
    // swapped.
    glReadBuffer(GL_BACK);
    // Alignment 1 matches the tightly packed rowBytes layout used below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < height; ++row) {
        // GL returns rows bottom-up, so image row r takes GL row height − 1 − r. With height 180,
        // row 0 copies GL row 179.
        std::copy_n(&bottomUp[(height - 1 - row) * rowBytes], rowBytes, &image.rgba[row * rowBytes]);
    }
    return image;
}

bool writePng(const std::filesystem::path& path, const PixelImage& image) {
    // A failure to create the directory is ignored here; it then surfaces as stbi_write_png
    // returning 0.
    if (path.has_parent_path()) {
        std::error_code ignored;
        std::filesystem::create_directories(path.parent_path(), ignored);
    }
    // The stride is width × 4 bytes, because rgba is tightly packed with the top row first.
    return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(), image.width * 4) != 0;
}

} // namespace ilx::test
