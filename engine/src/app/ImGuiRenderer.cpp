/*
 * Renders the UI library's draw lists with its own GL program, vertex array and two streamed
 * buffers. The constructor builds the program, describes the ImDrawVert layout on one binding and
 * uploads the font atlas. draw packs every list into the buffers back to back, applies fixed blend
 * and scissor state through setupState, and issues one indexed draw per command with offsets into
 * the shared buffers. Because GL state is changed directly, the render context's state cache is
 * invalidated after construction, after any draw that reaches the GL calls, and in the destructor.
 */
#include "engine/src/app/ImGuiRenderer.h"

#include "engine/src/renderer/RenderContext.h"
#include "engine/src/resources/ShaderCodeBuilder.h"

#include <glad/gl.h>
#include <imgui.h>

#include <stdexcept>
#include <string>

namespace ilx {
namespace {

// Only the program creation is inside the try, so its errors gain a "UI shader: " prefix while
// errors from producing the sources pass through unchanged.
ShaderProgram buildUiProgram(RenderContext& context) {
    ShaderCodeBuilder builder;
    const std::string vertex = builder.build("UI.vert");
    const std::string fragment = builder.build("UI.frag");
    try {
        return context.createGraphicsProgram(vertex, fragment);
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(std::string("UI shader: ") + error.what());
    }
}

} // namespace

// Orthographic mapping of the display rectangle to clip space with y flipped and z negated.
// Example: display (0, 0, 800×600) gives m[0][0] = 0.0025, m[1][1] = -1/300, m[3][0] = -1 and
// m[3][1] = 1. So pixel (0, 0) lands at (-1, 1) and pixel (800, 600) at (1, -1).
glm::mat4 ImGuiRenderer::projection(float x, float y, float width, float height) {
    const float left = x, right = x + width, top = y, bottom = y + height;
    glm::mat4 m(0.0f);
    m[0][0] = 2.0f / (right - left);
    m[1][1] = 2.0f / (top - bottom);
    m[2][2] = -1.0f;
    m[3][0] = (right + left) / (left - right);
    m[3][1] = (top + bottom) / (bottom - top);
    m[3][3] = 1.0f;
    return m;
}

ImGuiRenderer::ImGuiRenderer(RenderContext& context) : context_(context), program_(buildUiProgram(context)) {
    // Looked up once, because setupState uploads the matrix on every frame and after every state
    // reset.
    projectionLocation_ = glGetUniformLocation(program_.id(), "u_ProjectionMatrix");

    glCreateBuffers(1, &vertexBuffer_);
    glCreateBuffers(1, &indexBuffer_);
    glCreateVertexArrays(1, &vertexArray_);
    // All three attributes read from binding 0 with a stride of one ImDrawVert. The colour is four
    // normalized bytes, so 255 reaches the shader as 1.0.
    glVertexArrayVertexBuffer(vertexArray_, 0, vertexBuffer_, 0, sizeof(ImDrawVert));
    glVertexArrayElementBuffer(vertexArray_, indexBuffer_);
    const struct { GLuint location; GLint size; GLenum type; GLboolean normalized; GLuint offset; } attributes[] = {
        {0, 2, GL_FLOAT, GL_FALSE, static_cast<GLuint>(offsetof(ImDrawVert, pos))},
        {1, 2, GL_FLOAT, GL_FALSE, static_cast<GLuint>(offsetof(ImDrawVert, uv))},
        {2, 4, GL_UNSIGNED_BYTE, GL_TRUE, static_cast<GLuint>(offsetof(ImDrawVert, col))},
    };
    for (const auto& a : attributes) {
        glEnableVertexArrayAttrib(vertexArray_, a.location);
        glVertexArrayAttribFormat(vertexArray_, a.location, a.size, a.type, a.normalized, a.offset);
        glVertexArrayAttribBinding(vertexArray_, a.location, 0);
    }

    ImGuiIO& io = ImGui::GetIO();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    glCreateTextures(GL_TEXTURE_2D, 1, &fontTexture_);
    glTextureStorage2D(fontTexture_, 1, GL_RGBA8, width, height);
    // RGBA8 rows are width × 4 bytes, so an alignment of 4 matches any atlas width.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureSubImage2D(fontTexture_, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glTextureParameteri(fontTexture_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(fontTexture_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The GL texture name is stored as the atlas id. draw casts command texture ids back the same
    // way, so font commands bind fontTexture_.
    io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(fontTexture_)));
    context_.invalidateStateCache();
}

ImGuiRenderer::~ImGuiRenderer() {
    // The atlas id is cleared only while a UI context still exists, since GetIO needs one. The GL
    // objects are deleted either way.
    if (ImGui::GetCurrentContext()) ImGui::GetIO().Fonts->SetTexID(nullptr);
    glDeleteTextures(1, &fontTexture_);
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(1, &vertexBuffer_);
    glDeleteBuffers(1, &indexBuffer_);
    context_.destroy(program_);
    context_.invalidateStateCache();
}

void ImGuiRenderer::setupState(const ImDrawData& drawData, int framebufferWidth, int framebufferHeight) {
    // Targets the default framebuffer with the full framebuffer viewport. Alpha uses ONE /
    // ONE_MINUS_SRC_ALPHA while colour uses source alpha. Depth, stencil and culling are off, and
    // scissor is on for per-command clipping. draw calls this again for each reset-render-state
    // marker.
    glViewport(0, 0, framebufferWidth, framebufferHeight);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glUseProgram(program_.id());
    const glm::mat4 m = projection(drawData.DisplayPos.x, drawData.DisplayPos.y, drawData.DisplaySize.x, drawData.DisplaySize.y);
    glUniformMatrix4fv(projectionLocation_, 1, GL_FALSE, &m[0][0]);
    glBindVertexArray(vertexArray_);
    glBindTextureUnit(0, fontTexture_);
}

void ImGuiRenderer::draw(const ImDrawData& drawData) {
    lastDrawCalls_ = 0;
    // Example: a 1280×720 display at scale 2 gives a 2560×1440 framebuffer. A size of 0, as for a
    // minimized window, draws nothing and leaves lastDrawCallCount at 0.
    const int framebufferWidth = static_cast<int>(drawData.DisplaySize.x * drawData.FramebufferScale.x);
    const int framebufferHeight = static_cast<int>(drawData.DisplaySize.y * drawData.FramebufferScale.y);
    if (framebufferWidth <= 0 || framebufferHeight <= 0) return;

    // Every list's vertices and indices, one after another.
    const auto vertexBytes = static_cast<GLsizeiptr>(drawData.TotalVtxCount * sizeof(ImDrawVert));
    const auto indexBytes = static_cast<GLsizeiptr>(drawData.TotalIdxCount * sizeof(ImDrawIdx));
    // Both buffers are sized to this frame's totals each frame; null data only allocates storage
    // before the per-list copies below.
    glNamedBufferData(vertexBuffer_, vertexBytes, nullptr, GL_STREAM_DRAW);
    glNamedBufferData(indexBuffer_, indexBytes, nullptr, GL_STREAM_DRAW);
    GLintptr vertexOffset = 0, indexOffset = 0;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList& list = *drawData.CmdLists[n];
        const auto vBytes = static_cast<GLsizeiptr>(list.VtxBuffer.Size * sizeof(ImDrawVert));
        const auto iBytes = static_cast<GLsizeiptr>(list.IdxBuffer.Size * sizeof(ImDrawIdx));
        // Lists are packed in order, so list n starts at the sum of the earlier lists' sizes. The
        // draw loop rebuilds the same sums in listVertexBase and listIndexBase.
        glNamedBufferSubData(vertexBuffer_, vertexOffset, vBytes, list.VtxBuffer.Data);
        glNamedBufferSubData(indexBuffer_, indexOffset, iBytes, list.IdxBuffer.Data);
        vertexOffset += vBytes;
        indexOffset += iBytes;
    }

    setupState(drawData, framebufferWidth, framebufferHeight);
    const ImVec2 origin = drawData.DisplayPos;
    const ImVec2 scale = drawData.FramebufferScale;
    GLuint boundTexture = fontTexture_;
    int listVertexBase = 0, listIndexBase = 0;
    for (int n = 0; n < drawData.CmdListsCount; ++n) {
        const ImDrawList& list = *drawData.CmdLists[n];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            // Callback commands draw nothing. The reset marker reapplies this renderer's state
            // instead of being called.
            if (command.UserCallback) {
                if (command.UserCallback == ImDrawCallback_ResetRenderState) setupState(drawData, framebufferWidth, framebufferHeight);
                else command.UserCallback(&list, &command);
                continue;
            }
            // Clip rectangles are in display coordinates (z is right, w is bottom). Subtracting
            // the display origin and scaling gives framebuffer pixels.
            const float left = (command.ClipRect.x - origin.x) * scale.x;
            const float top = (command.ClipRect.y - origin.y) * scale.y;
            const float right = (command.ClipRect.z - origin.x) * scale.x;
            const float bottom = (command.ClipRect.w - origin.y) * scale.y;
            if (right <= left || bottom <= top) continue;
            // GL's scissor origin is the bottom-left corner, so y flips. Example: bottom 100 in a
            // 720-pixel-high framebuffer starts the box at y 620.
            glScissor(static_cast<GLint>(left), static_cast<GLint>(framebufferHeight - bottom), static_cast<GLsizei>(right - left),
                      static_cast<GLsizei>(bottom - top));
            const auto texture = static_cast<GLuint>(reinterpret_cast<std::uintptr_t>(command.GetTexID()));
            if (texture != boundTexture) {
                glBindTextureUnit(0, texture);
                boundTexture = texture;
            }
            // The index byte offset and the vertex base both add the list's start in the shared
            // buffers. Each list's indices therefore stay relative to its own vertices, which lets
            // 16-bit indices work with the combined buffer.
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command.ElemCount),
                                     sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT,
                                     reinterpret_cast<const void*>((listIndexBase + command.IdxOffset) * sizeof(ImDrawIdx)),
                                     static_cast<GLint>(listVertexBase + command.VtxOffset));
            ++lastDrawCalls_;
        }
        listVertexBase += list.VtxBuffer.Size;
        listIndexBase += list.IdxBuffer.Size;
    }
    // Leaves blend and scissor off with no vertex array or program bound. The context's cache no
    // longer matches GL, so it is invalidated.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glUseProgram(0);
    context_.invalidateStateCache();
}

} // namespace ilx
