#pragma once

#include "engine/src/gizmo/DebugDraw.h"

#include <glm/mat4x4.hpp>

#include <cstdint>

namespace ilx {

class RenderContext;

// Draws the debug-draw batches with OpenGL 4.5 core and two small programs of its own. Every
// piece of GL state it changes is put back in endDraw, and the render context is told to
// forget its cached state.
class DDRenderInterfaceCoreGL final : public dd::RenderInterface {
public:
    // `context` (optional) must outlive the interface. Throws std::runtime_error when its
    // programs cannot be built.
    explicit DDRenderInterfaceCoreGL(RenderContext* context = nullptr);
    ~DDRenderInterfaceCoreGL() override;
    DDRenderInterfaceCoreGL(const DDRenderInterfaceCoreGL&) = delete;
    DDRenderInterfaceCoreGL& operator=(const DDRenderInterfaceCoreGL&) = delete;

    void beginDraw() override;
    void endDraw() override;
    dd::GlyphTextureHandle createGlyphTexture(int width, int height, const void* pixels) override;
    void destroyGlyphTexture(dd::GlyphTextureHandle glyphTexture) override;
    void drawPointList(const dd::DrawVertex* points, int count, bool depthEnabled) override;
    void drawLineList(const dd::DrawVertex* lines, int count, bool depthEnabled) override;
    void drawGlyphList(const dd::DrawVertex* glyphs, int count, dd::GlyphTextureHandle glyphTexture) override;
    void setCamera(const glm::mat4& viewProjection, int screenWidth, int screenHeight) override;

private:
    void setupShaderPrograms();
    void setupVertexBuffers();
    void drawLinesOrPoints(const dd::DrawVertex* vertices, int count, bool depthEnabled, unsigned mode);

    RenderContext* context_; // not owned
    glm::mat4 viewProjection_{1.0f};
    int screenWidth_ = 1;
    int screenHeight_ = 1;

    unsigned linePointProgram_ = 0;
    int linePointMvpLocation_ = -1;
    unsigned textProgram_ = 0;
    int textScreenDimensionsLocation_ = -1;
    int textGlyphTextureLocation_ = -1;
    unsigned linePointVao_ = 0, linePointVbo_ = 0;
    unsigned textVao_ = 0, textVbo_ = 0;

    // Saved by beginDraw, restored by endDraw.
    struct SavedState {
        unsigned char depthTest, depthMask, blend, cullFace;
        int vertexArray, program, blendSrcRgb, blendDstRgb, blendSrcAlpha, blendDstAlpha;
        int activeTexture, texture2D;
    } saved_{};
};

} // namespace ilx
