#pragma once

#include "engine/src/renderer/GlVersion.h"

#include <string>
#include <vector>

struct GLFWwindow;

namespace ilx {

struct GlWindowOptions {
    int width = 1280; // screen coordinates
    int height = 720;
    std::string title = "ilx";
    bool visible = true;
    bool debugContext = false; // asks the driver for full KHR_debug reporting
    // Core-profile versions asked for, in order; the first the driver grants is kept.
    std::vector<GlVersion> requestedVersions{{4, 6}, {4, 5}};
};

// A GLFW window with a current OpenGL core context and its functions loaded. Move-only; the
// last window alive terminates GLFW.
class GlWindow {
public:
    // Throws std::runtime_error when GLFW cannot start, when no requested version is granted
    // (the text names the best version the driver offers) or when the loader fails.
    explicit GlWindow(const GlWindowOptions& options);
    ~GlWindow();
    GlWindow(GlWindow&& other) noexcept;
    GlWindow& operator=(GlWindow&& other) noexcept;
    GlWindow(const GlWindow&) = delete;
    GlWindow& operator=(const GlWindow&) = delete;

    GLFWwindow* handle() const { return window_; }
    // The version requested and granted (the context may report a higher one).
    GlVersion version() const { return version_; }
    void makeCurrent() const;
    void swapBuffers() const;

private:
    void release();

    GLFWwindow* window_ = nullptr; // owned
    GlVersion version_;
};

} // namespace ilx
