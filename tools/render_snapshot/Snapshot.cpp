/*
 * Renders the fixed scene into two temporary textures that are attached to the renderer, then
 * reads both back into CPU memory. The order is: attach the targets, size the camera, render the
 * frames, detach the targets, read back and destroy. Both images are then flipped so that row 0 is
 * at the top. For a zero width or height the textures are still created at least 1×1, but nothing
 * is read back, so `rgba` and `hdr` stay empty.
 */
#include "tools/render_snapshot/Snapshot.h"

#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/WorldRenderer.h"
#include "tools/render_snapshot/FixedScene.h"

#include <glad/gl.h>

#include <algorithm>

namespace ilx {

namespace {

// Swaps row y with row height−1−y for the top half only, because GL reads the bottom row first.
// For example, height 4 swaps rows 0↔3 and 1↔2, while height 5 also leaves row 2 in place.
template <typename T>
void flipRows(std::vector<T>& pixels, std::size_t rowElements, std::uint32_t height) {
    for (std::uint32_t y = 0; y < height / 2; ++y) {
        std::swap_ranges(pixels.begin() + static_cast<std::ptrdiff_t>(y * rowElements),
                         pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowElements),
                         pixels.begin() + static_cast<std::ptrdiff_t>((height - 1 - y) * rowElements));
    }
}

} // namespace

SnapshotImages renderSnapshot(RenderContext& context, WorldRenderer& renderer, FixedScene& scene,
                              const RenderSettings& settings, Extent2D extent, int frames, float dtS) {
    SnapshotImages images;
    images.width = extent.width;
    images.height = extent.height;
    // Each side is at least 1, so the textures can be created even for a zero extent. The readback
    // below checks the real extent and skips that case.
    const Extent2D targetExtent{std::max<std::uint32_t>(extent.width, 1), std::max<std::uint32_t>(extent.height, 1)};
    Texture output = context.createTexture2D(targetExtent, PixelFormat::RGBA8_UNorm);
    Texture hdr = context.createTexture2D(targetExtent, PixelFormat::RGBA32F);
    renderer.setOutputTexture(&output);
    renderer.setHdrCaptureTexture(&hdr);
    scene.setExtent(extent.width, extent.height);
    // At least one frame runs even when `frames` is 0 or negative. Each frame draws into the same
    // textures, so only the last one is read back.
    for (int i = 0; i < std::max(frames, 1); ++i) {
        renderer.render(settings, extent, scene.bounds(), scene.camera(), scene.renderables(), scene.lights(), dtS);
    }
    // The targets are detached before the textures are destroyed below, so the renderer is not
    // left pointing at them.
    renderer.setOutputTexture(nullptr);
    renderer.setHdrCaptureTexture(nullptr);
    if (extent.width > 0 && extent.height > 0) {
        // Four bytes per pixel, for example 1280×720×4 = 3,686,400. `hdr` holds the same number of
        // floats.
        images.rgba.resize(std::size_t{extent.width} * extent.height * 4);
        images.hdr.resize(images.rgba.size());
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTextureImage(output.id(), 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<GLsizei>(images.rgba.size()),
                          images.rgba.data());
        // The size limit is in bytes, hence the count is multiplied by the size of a float.
        glGetTextureImage(hdr.id(), 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(images.hdr.size() * sizeof(float)),
                          images.hdr.data());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        flipRows(images.rgba, std::size_t{extent.width} * 4, extent.height);
        flipRows(images.hdr, std::size_t{extent.width} * 4, extent.height);
    }
    context.destroy(output);
    context.destroy(hdr);
    return images;
}

} // namespace ilx
