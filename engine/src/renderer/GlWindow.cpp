/*
 * Creates a GLFW window with an OpenGL core context by trying each requested version in order,
 * then loads the GL functions and checks the version the context reports against minimumGlVersion.
 * A file-level counter shares GLFW's lifetime among all windows: acquireGlfw runs before any
 * window is made and releaseGlfw after each one is destroyed, so GLFW is initialized once and
 * terminated when the count returns to zero. When no version is granted, a hidden probe window
 * made with default hints supplies the driver's version text for the error.
 */
#include "engine/src/renderer/GlWindow.h"

#include "engine/src/core/Log.h"

#include <glad/gl.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>

#include <fmt/format.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace ilx {

namespace {

int liveWindowCount = 0; // GLFW is started with the first window and ended with the last

void logGlfwError(int code, const char* description) {
    ILX_TRACE("GLFW error {:#x}: {}", code, description ? description : "");
}

void acquireGlfw() {
    // The error callback is installed before glfwInit so that a failing initialization is logged
    // too.
    if (liveWindowCount == 0) {
        glfwSetErrorCallback(logGlfwError);
        if (glfwInit() != GLFW_TRUE) {
            throw std::runtime_error("Failed to initialize GLFW");
        }
    }
    ++liveWindowCount;
}

void releaseGlfw() {
    if (--liveWindowCount == 0) {
        glfwTerminate();
    }
}

void setCommonHints(const GlWindowOptions& options) {
    // Resetting every hint first keeps the version hints of an earlier attempt out of the next
    // attempt and out of the probe.
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_VISIBLE, options.visible ? GLFW_TRUE : GLFW_FALSE);
    glfwWindowHint(GLFW_DEPTH_BITS, 24);
    glfwWindowHint(GLFW_STENCIL_BITS, 8);
    glfwWindowHint(GLFW_OPENGL_DEBUG_CONTEXT, options.debugContext ? GLFW_TRUE : GLFW_FALSE);
}

// Whatever context the driver gives without version hints, only to name its version in the
// error; empty when not even that can be made.
std::string probeDefaultContextVersion(const GlWindowOptions& options) {
    setCommonHints(options);
    // The probe is hidden whatever options.visible says; it exists only to query its context.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    GLFWwindow* probe = glfwCreateWindow(64, 64, "probe", nullptr, nullptr);
    if (!probe) {
        return {};
    }
    glfwMakeContextCurrent(probe);
    std::string versionText;
    // GLAD is not loaded on this path, so glGetString is looked up through GLFW directly.
    auto getString = reinterpret_cast<const unsigned char* (*)(unsigned int)>(glfwGetProcAddress("glGetString"));
    if (getString) {
        if (const unsigned char* text = getString(GL_VERSION)) {
            versionText = reinterpret_cast<const char*>(text);
        }
    }
    glfwMakeContextCurrent(nullptr);
    glfwDestroyWindow(probe);
    return versionText;
}

} // namespace

GlWindow::GlWindow(const GlWindowOptions& options) {
    acquireGlfw();
    for (const GlVersion& requested : options.requestedVersions) {
        setCommonHints(options);
        glfwWindowHint(GLFW_CLIENT_API, GLFW_OPENGL_API);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, requested.major);
        glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, requested.minor);
        glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
        glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
        window_ = glfwCreateWindow(options.width, options.height, options.title.c_str(), nullptr, nullptr);
        if (window_) {
            version_ = requested;
            break;
        }
        ILX_INFO("OpenGL {}.{} core context not available", requested.major, requested.minor);
    }
    if (!window_) {
        // The probe runs before releaseGlfw because it needs GLFW still initialized.
        std::string message = unsupportedGlVersionMessage(probeDefaultContextVersion(options));
        releaseGlfw();
        throw std::runtime_error(message);
    }
    glfwMakeContextCurrent(window_);
    if (gladLoadGL(glfwGetProcAddress) == 0) {
        // A throwing constructor never runs the destructor, so release() here destroys the window
        // and drops this window's GLFW reference.
        release();
        throw std::runtime_error("Failed to initialize GLAD");
    }
    // A granted request does not prove the floor, since a caller may request a version below 4.5,
    // so the driver's own version text is checked.
    const GlVersion reported = parseGlVersion(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    if (reported < minimumGlVersion) {
        std::string message = unsupportedGlVersionMessage(reinterpret_cast<const char*>(glGetString(GL_VERSION)));
        release();
        throw std::runtime_error(message);
    }
    ILX_INFO("OpenGL {}.{} core context: {}", version_.major, version_.minor,
             reinterpret_cast<const char*>(glGetString(GL_VERSION)));
}

GlWindow::~GlWindow() {
    release();
}

// The moved-from window is left holding null, so its release() does nothing and the GLFW count
// stays balanced.
GlWindow::GlWindow(GlWindow&& other) noexcept
    : window_(std::exchange(other.window_, nullptr)), version_(other.version_) {}

GlWindow& GlWindow::operator=(GlWindow&& other) noexcept {
    if (this != &other) {
        release();
        window_ = std::exchange(other.window_, nullptr);
        version_ = other.version_;
    }
    return *this;
}

void GlWindow::makeCurrent() const {
    glfwMakeContextCurrent(window_);
}

void GlWindow::swapBuffers() const {
    glfwSwapBuffers(window_);
}

void GlWindow::release() {
    if (!window_) {
        return;
    }
    // Unbinds the context first so that no current context refers to the destroyed window.
    if (glfwGetCurrentContext() == window_) {
        glfwMakeContextCurrent(nullptr);
    }
    glfwDestroyWindow(window_);
    window_ = nullptr;
    releaseGlfw();
}

} // namespace ilx
