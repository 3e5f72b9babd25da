#pragma once

#include "engine/src/renderer/ShaderProgram.h"

#include <glm/mat4x4.hpp>

#include <cstdint>

struct ImDrawData;

namespace ilx {

class RenderContext;

// Draws the immediate-mode UI's draw data on the current GL context ("UI.vert", "UI.frag"),
// with alpha blending, scissor rectangles and no depth. Owns the font atlas texture, whose id
// it stores in the UI's font atlas.
class ImGuiRenderer {
public:
    // The UI context must be current. `context` must outlive the renderer; its cached GL state
    // is invalidated after each draw, since this renderer sets state itself. Throws
    // std::runtime_error when the shaders do not build.
    explicit ImGuiRenderer(RenderContext& context);
    ~ImGuiRenderer();
    ImGuiRenderer(const ImGuiRenderer&) = delete;
    ImGuiRenderer& operator=(const ImGuiRenderer&) = delete;

    // Nothing for a non-positive framebuffer size. Commands with an empty clip rectangle are
    // skipped; a command's texture is bound only when it differs from the bound one.
    void draw(const ImDrawData& drawData);

    // The projection of the display rectangle, top edge up.
    static glm::mat4 projection(float x, float y, float width, float height);

    std::uint32_t fontTexture() const { return fontTexture_; }
    // Draw calls issued by the last draw (for tests).
    int lastDrawCallCount() const { return lastDrawCalls_; }

private:
    void setupState(const ImDrawData& drawData, int framebufferWidth, int framebufferHeight);

    RenderContext& context_;
    ShaderProgram program_;
    std::uint32_t vertexArray_ = 0;
    std::uint32_t vertexBuffer_ = 0;
    std::uint32_t indexBuffer_ = 0;
    std::uint32_t fontTexture_ = 0;
    int projectionLocation_ = -1;
    int lastDrawCalls_ = 0;
};

} // namespace ilx
