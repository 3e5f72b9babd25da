// vornix-render-snapshot: renders the renderer's fixed scene to a PNG (and optionally a
// Radiance HDR) file, by size, features, tone map and output mode.
#include "engine/src/core/Log.h"
#include "engine/src/renderer/GlWindow.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "tools/render_snapshot/FixedScene.h"
#include "tools/render_snapshot/Snapshot.h"
#include "tools/render_snapshot/SnapshotOptions.h"

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Drops the program name. `argv[argc]` is one past the end, so an empty command line gives an
    // empty vector.
    std::vector<std::string> arguments(argv + 1, argv + argc);
    std::string error;
    const auto options = ilx::parseSnapshotOptions(arguments, error);
    if (!options) {
        std::fprintf(stderr, "vornix-render-snapshot: %s\n%s", error.c_str(), ilx::snapshotUsage().c_str());
        // Exit code 2 is for bad arguments, 1 for failures while rendering or writing, and 0 for
        // success.
        return 2;
    }
    // Help is checked only after the whole command line has parsed, so "--help --bogus" still
    // reports an error.
    if (options->help) {
        std::fputs(ilx::snapshotUsage().c_str(), stdout);
        return 0;
    }
    try {
        // The images are drawn into textures sized by `--size` in renderSnapshot, so this hidden
        // window does not limit the output size.
        ilx::GlWindowOptions windowOptions;
        windowOptions.width = 16;
        windowOptions.height = 16;
        windowOptions.title = "vornix-render-snapshot";
        windowOptions.visible = false;
        ilx::GlWindow window(windowOptions);
        ilx::RenderContext context(reinterpret_cast<ilx::GlProcLoader>(glfwGetProcAddress));
        ilx::SnapshotImages images;
        {
            ilx::WorldRenderer renderer(context);
            ilx::FixedSceneOptions sceneOptions;
            sceneOptions.pointLights = options->pointLights;
            sceneOptions.spotLight = options->spotLight;
            ilx::FixedScene scene(context, sceneOptions);
            // `sky()` is null when the scene was built without a sky.
            if (scene.sky()) {
                renderer.setSkybox(*scene.sky());
            }
            images = ilx::renderSnapshot(context, renderer, scene, options->settings, {options->width, options->height},
                                         options->frames);
        }
        // Both sides are at most 8192, so the casts and `w * 4` fit in an int.
        const int w = static_cast<int>(images.width), h = static_cast<int>(images.height);
        if (stbi_write_png(options->output.c_str(), w, h, 4, images.rgba.data(), w * 4) == 0) {
            std::fprintf(stderr, "vornix-render-snapshot: cannot write %s\n", options->output.c_str());
            return 1;
        }
        if (!options->hdrOutput.empty()) {
            // Keeps R, G and B from every 4-float RGBA pixel, dropping alpha for the 3-channel HDR
            // writer.
            std::vector<float> rgb;
            rgb.reserve(images.hdr.size() / 4 * 3);
            for (std::size_t i = 0; i < images.hdr.size(); i += 4) {
                rgb.insert(rgb.end(), {images.hdr[i], images.hdr[i + 1], images.hdr[i + 2]});
            }
            if (stbi_write_hdr(options->hdrOutput.c_str(), w, h, 3, rgb.data()) == 0) {
                std::fprintf(stderr, "vornix-render-snapshot: cannot write %s\n", options->hdrOutput.c_str());
                return 1;
            }
        }
        std::printf("%s (%dx%d)\n", options->output.c_str(), w, h);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornix-render-snapshot: %s\n", e.what());
        return 1;
    }
}
