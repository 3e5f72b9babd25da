/*
 * Implements the debug-draw render interface on OpenGL 4.5 core through direct state access: the
 * constructor builds two programs, one for coloured lines and points and one for glyph quads, plus
 * one vertex array and one fixed-size buffer for each. A draw call runs between beginDraw and
 * endDraw. beginDraw saves the depth, blend, cull, program, vertex array and texture state it may
 * touch into saved_, and endDraw writes that state back. Each batch draw uploads its vertices at
 * offset 0 of its buffer and draws them in one call. setCamera stores the matrix and screen size
 * that later draws read as uniforms.
 */
#include "engine/src/gizmo/DDRenderInterfaceCoreGL.h"

#include "engine/src/renderer/RenderContext.h"

#include <glad/gl.h>
#include <glm/gtc/type_ptr.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace ilx {

namespace {

const char* glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
    case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
    case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
    case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
    case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
    case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
    default: return "Unknown GL error";
    }
}

// Reads glGetError until it returns GL_NO_ERROR, because GL can hold several error flags at once
// and each call clears only one. Each flag is reported to stderr with the caller's file and line.
void checkGlError(const char* file, int line) {
    for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError()) {
        std::fprintf(stderr, "%s(%d) : GL_CORE_ERROR=0x%X - %s\n", file, line, error, glErrorName(error));
    }
}
#define ILX_DD_CHECK_GL_ERRORS() checkGlError(__FILE__, __LINE__)

// Point size travels in the w component of the colour attribute, and the output alpha is fixed at
// 1.
const char* linePointVertexShader = R"(#version 150
in vec3 in_Position;
in vec4 in_ColorPointSize;
out vec4 v_Color;
uniform mat4 u_MvpMatrix;
void main() {
  gl_Position = u_MvpMatrix * vec4(in_Position, 1.0);
  gl_PointSize = in_ColorPointSize.w;
  v_Color = vec4(in_ColorPointSize.xyz, 1.0);
}
)";
const char* linePointFragmentShader = R"(#version 150
in vec4 v_Color;
out vec4 out_FragColor;
void main() { out_FragColor = v_Color; }
)";
// Positions arrive in pixels with y growing downward. They are mapped to clip space with y
// flipped, so pixel y = 0 lands at the top of the screen.
const char* textVertexShader = R"(#version 150
in vec2 in_Position;
in vec2 in_TexCoords;
in vec3 in_Color;
uniform vec2 u_screenDimensions;
out vec2 v_TexCoords;
out vec4 v_Color;
void main() {
  // Pixel centres: the glyph quad's corners are pixel edges.
  float x = ((2.0 * (in_Position.x - 0.5)) / u_screenDimensions.x) - 1.0;
  float y = 1.0 - ((2.0 * (in_Position.y - 0.5)) / u_screenDimensions.y);
  gl_Position = vec4(x, y, 0.0, 1.0);
  v_TexCoords = in_TexCoords;
  v_Color = vec4(in_Color, 1.0);
}
)";
// The atlas is single-channel: its red value becomes the fragment's alpha, while the colour comes
// from the vertex.
const char* textFragmentShader = R"(#version 150
in vec2 v_TexCoords;
in vec4 v_Color;
uniform sampler2D u_glyphTexture;
out vec4 out_FragColor;
void main() {
  out_FragColor = v_Color;
  out_FragColor.a = texture(u_glyphTexture, v_TexCoords).r;
}
)";

// The info log is read into 4095 bytes at most, which leaves the zeroed last byte as the
// terminator. The failed shader is deleted before the throw, so the caller only ever receives a
// compiled shader.
GLuint compileShader(GLenum stage, const char* source) {
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status != GL_TRUE) {
        char log[4096] = {};
        glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
        std::printf("\n>>> Shader compiler errors:\n%s", log);
        glDeleteShader(shader);
        throw std::runtime_error(std::string("debug draw shader: ") + log);
    }
    return shader;
}

// Attribute locations are bound before glLinkProgram, because binding only takes effect at link
// time. This is why each caller passes the same indices that setupVertexBuffers enables.
GLuint linkProgram(const char* vertexSource, const char* fragmentSource,
                   std::initializer_list<std::pair<GLuint, const char*>> attributes) {
    const GLuint vertex = compileShader(GL_VERTEX_SHADER, vertexSource);
    GLuint fragment = 0;
    try {
        fragment = compileShader(GL_FRAGMENT_SHADER, fragmentSource);
    } catch (...) {
        glDeleteShader(vertex);
        throw;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    for (const auto& [location, name] : attributes) {
        glBindAttribLocation(program, location, name);
    }
    glLinkProgram(program);
    // Once linked, the program no longer needs its shader objects, so they are detached and
    // deleted whether or not the link succeeded.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint status = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &status);
    if (status != GL_TRUE) {
        char log[4096] = {};
        glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
        std::printf("\n>>> Program linker errors:\n%s", log);
        glDeleteProgram(program);
        throw std::runtime_error(std::string("debug draw program: ") + log);
    }
    return program;
}

} // namespace

// The order matters: programs are built first and may throw std::runtime_error, and only then are
// the vertex arrays and buffers created.
DDRenderInterfaceCoreGL::DDRenderInterfaceCoreGL(RenderContext* context) : context_(context) {
    std::printf("GL_VENDOR    : %s\n", reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
    std::printf("GL_RENDERER  : %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("GL_VERSION   : %s\n", reinterpret_cast<const char*>(glGetString(GL_VERSION)));
    std::printf("GLSL_VERSION : %s\n\n", reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION)));
    std::printf("DDRenderInterfaceCoreGL initializing ...\n");
    // The program point size is global state, and every engine pass leaves it on.
    glEnable(GL_PROGRAM_POINT_SIZE);
    setupShaderPrograms();
    setupVertexBuffers();
    std::printf("DDRenderInterfaceCoreGL ready!\n\n");
    std::fflush(stdout);
}

DDRenderInterfaceCoreGL::~DDRenderInterfaceCoreGL() {
    glDeleteProgram(linePointProgram_);
    glDeleteProgram(textProgram_);
    glDeleteVertexArrays(1, &linePointVao_);
    glDeleteBuffers(1, &linePointVbo_);
    glDeleteVertexArrays(1, &textVao_);
    glDeleteBuffers(1, &textVbo_);
}

void DDRenderInterfaceCoreGL::setupShaderPrograms() {
    std::printf("> DDRenderInterfaceCoreGL::setupShaderPrograms()\n");
    linePointProgram_ = linkProgram(linePointVertexShader, linePointFragmentShader, {{0, "in_Position"}, {1, "in_ColorPointSize"}});
    linePointMvpLocation_ = glGetUniformLocation(linePointProgram_, "u_MvpMatrix");
    // A missing uniform only prints a warning. GL ignores uploads to location -1, so drawing goes
    // on without that value.
    if (linePointMvpLocation_ < 0) {
        std::fprintf(stderr, "Unable to get u_MvpMatrix uniform location!\n");
    }
    textProgram_ = linkProgram(textVertexShader, textFragmentShader, {{0, "in_Position"}, {1, "in_TexCoords"}, {2, "in_Color"}});
    textGlyphTextureLocation_ = glGetUniformLocation(textProgram_, "u_glyphTexture");
    if (textGlyphTextureLocation_ < 0) {
        std::fprintf(stderr, "Unable to get u_glyphTexture uniform location!\n");
    }
    textScreenDimensionsLocation_ = glGetUniformLocation(textProgram_, "u_screenDimensions");
    if (textScreenDimensionsLocation_ < 0) {
        std::fprintf(stderr, "Unable to get u_screenDimensions uniform location!\n");
    }
    ILX_DD_CHECK_GL_ERRORS();
}

void DDRenderInterfaceCoreGL::setupVertexBuffers() {
    std::printf("> DDRenderInterfaceCoreGL::setupVertexBuffers()\n");
    // Both buffers hold exactly vertexBatchSize vertices. The storage is immutable, and
    // GL_DYNAMIC_STORAGE_BIT is what allows the glNamedBufferSubData updates in the draw calls.
    const GLsizeiptr bytes = static_cast<GLsizeiptr>(dd::vertexBatchSize * sizeof(dd::DrawVertex));
    constexpr GLsizei stride = sizeof(dd::DrawVertex);

    glCreateVertexArrays(1, &linePointVao_);
    glCreateBuffers(1, &linePointVbo_);
    glNamedBufferStorage(linePointVbo_, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    // Line and point layout, on binding 0: attribute 0 is three position floats at offset 0, and
    // attribute 1 is four floats (colour plus point size) starting 12 bytes in.
    glVertexArrayVertexBuffer(linePointVao_, 0, linePointVbo_, 0, stride);
    glEnableVertexArrayAttrib(linePointVao_, 0);
    glVertexArrayAttribFormat(linePointVao_, 0, 3, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(linePointVao_, 0, 0);
    glEnableVertexArrayAttrib(linePointVao_, 1);
    glVertexArrayAttribFormat(linePointVao_, 1, 4, GL_FLOAT, GL_FALSE, 3 * sizeof(float));
    glVertexArrayAttribBinding(linePointVao_, 1, 0);

    glCreateVertexArrays(1, &textVao_);
    glCreateBuffers(1, &textVbo_);
    glNamedBufferStorage(textVbo_, bytes, nullptr, GL_DYNAMIC_STORAGE_BIT);
    glVertexArrayVertexBuffer(textVao_, 0, textVbo_, 0, stride);
    // Glyph layout on binding 0: position is 2 floats at byte 0, texture coordinates 2 floats at
    // byte 8, and colour 3 floats at byte 16. The indices match the locations bound in
    // setupShaderPrograms.
    const GLint sizes[3] = {2, 2, 3};
    const GLuint offsets[3] = {0, 2 * sizeof(float), 4 * sizeof(float)};
    for (GLuint i = 0; i < 3; ++i) {
        glEnableVertexArrayAttrib(textVao_, i);
        glVertexArrayAttribFormat(textVao_, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
        glVertexArrayAttribBinding(textVao_, i, 0);
    }
    ILX_DD_CHECK_GL_ERRORS();
}

void DDRenderInterfaceCoreGL::beginDraw() {
    // Texture unit 0 is selected before its 2D binding is read, because drawGlyphList binds the
    // atlas to unit 0. The saved active unit itself is kept separately in activeTexture.
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, "DebugDraw");
    saved_.depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &saved_.depthMask);
    saved_.blend = glIsEnabledi(GL_BLEND, 0);
    saved_.cullFace = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &saved_.vertexArray);
    glGetIntegerv(GL_CURRENT_PROGRAM, &saved_.program);
    glGetIntegerv(GL_BLEND_SRC_RGB, &saved_.blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &saved_.blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &saved_.blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &saved_.blendDstAlpha);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &saved_.activeTexture);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved_.texture2D);
    // Shapes never write the scene's depth, and nothing is culled (glyph quads face either way).
    glDepthMask(GL_FALSE);
    // Blending starts off and is only switched on around glyph draws. Depth test is not set here,
    // because each line draw chooses it itself.
    glDisable(GL_CULL_FACE);
    glDisablei(GL_BLEND, 0);
}

void DDRenderInterfaceCoreGL::endDraw() {
    // Every value saved in beginDraw is written back, including depth test, which the draw calls
    // changed.
    saved_.depthTest ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glDepthMask(saved_.depthMask);
    saved_.blend ? glEnablei(GL_BLEND, 0) : glDisablei(GL_BLEND, 0);
    saved_.cullFace ? glEnable(GL_CULL_FACE) : glDisable(GL_CULL_FACE);
    glBlendFuncSeparatei(0, static_cast<GLenum>(saved_.blendSrcRgb), static_cast<GLenum>(saved_.blendDstRgb),
                         static_cast<GLenum>(saved_.blendSrcAlpha), static_cast<GLenum>(saved_.blendDstAlpha));
    // The texture is bound while unit 0 is still active, so the saved binding returns to unit 0.
    // Only after that is the saved active unit restored.
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved_.texture2D));
    glActiveTexture(static_cast<GLenum>(saved_.activeTexture));
    glBindVertexArray(static_cast<GLuint>(saved_.vertexArray));
    glUseProgram(static_cast<GLuint>(saved_.program));
    glPopDebugGroup();
    if (context_) {
        // Restored to what GL held, which the context's cache may not have known exactly.
        context_->invalidateStateCache();
    }
    ILX_DD_CHECK_GL_ERRORS();
}

// Uploads the atlas as a single-level GL_R8 texture with linear filtering, clamped at the edges so
// sampling at a glyph's border never wraps to the far side.
dd::GlyphTextureHandle DDRenderInterfaceCoreGL::createGlyphTexture(int width, int height, const void* pixels) {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_R8, width, height);
    // An unpack alignment of 1 lets rows of one-byte texels have any width. It is set back to GL's
    // default of 4 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTextureSubImage2D(texture, 0, 0, 0, width, height, GL_RED, GL_UNSIGNED_BYTE, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTextureParameteri(texture, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTextureParameteri(texture, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    ILX_DD_CHECK_GL_ERRORS();
    return static_cast<dd::GlyphTextureHandle>(texture);
}

void DDRenderInterfaceCoreGL::destroyGlyphTexture(dd::GlyphTextureHandle glyphTexture) {
    const auto texture = static_cast<GLuint>(glyphTexture);
    // Handle 0 stands for no texture, and it is skipped.
    if (texture != 0) {
        glDeleteTextures(1, &texture);
    }
}

// The vertices overwrite the buffer from offset 0 on every call. The depth test is switched per
// call, so a depth-tested list and an always-visible list can follow each other within the same
// beginDraw/endDraw pair.
void DDRenderInterfaceCoreGL::drawLinesOrPoints(const dd::DrawVertex* vertices, int count, bool depthEnabled,
                                                unsigned mode) {
    if (count <= 0) {
        return;
    }
    glBindVertexArray(linePointVao_);
    glUseProgram(linePointProgram_);
    glUniformMatrix4fv(linePointMvpLocation_, 1, GL_FALSE, glm::value_ptr(viewProjection_));
    depthEnabled ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    glNamedBufferSubData(linePointVbo_, 0, static_cast<GLsizeiptr>(count * sizeof(dd::DrawVertex)), vertices);
    glDrawArrays(mode, 0, count);
    ILX_DD_CHECK_GL_ERRORS();
}

void DDRenderInterfaceCoreGL::drawPointList(const dd::DrawVertex* points, int count, bool depthEnabled) {
    drawLinesOrPoints(points, count, depthEnabled, GL_POINTS);
}

void DDRenderInterfaceCoreGL::drawLineList(const dd::DrawVertex* lines, int count, bool depthEnabled) {
    drawLinesOrPoints(lines, count, depthEnabled, GL_LINES);
}

void DDRenderInterfaceCoreGL::drawGlyphList(const dd::DrawVertex* glyphs, int count, dd::GlyphTextureHandle glyphTexture) {
    if (count <= 0) {
        return;
    }
    glBindVertexArray(textVao_);
    glUseProgram(textProgram_);
    // Screen size is read from setCamera at draw time, so the glyph positions stay in that
    // screen's pixels.
    glUniform2f(textScreenDimensionsLocation_, static_cast<float>(screenWidth_), static_cast<float>(screenHeight_));
    glUniform1i(textGlyphTextureLocation_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(glyphTexture));
    // Blending, with straight alpha taken from the atlas, is switched on only for this draw and
    // switched off again below, so line draws later in the frame are not blended.
    glEnablei(GL_BLEND, 0);
    glBlendFuncSeparatei(0, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Text is always drawn on top of the scene. Depth test stays off until the next line draw or
    // endDraw changes it.
    glDisable(GL_DEPTH_TEST);
    glNamedBufferSubData(textVbo_, 0, static_cast<GLsizeiptr>(count * sizeof(dd::DrawVertex)), glyphs);
    glDrawArrays(GL_TRIANGLES, 0, count);
    glDisablei(GL_BLEND, 0);
    ILX_DD_CHECK_GL_ERRORS();
}

void DDRenderInterfaceCoreGL::setCamera(const glm::mat4& viewProjection, int screenWidth, int screenHeight) {
    viewProjection_ = viewProjection;
    // Sizes of zero or less become 1, so the text shader never divides by zero.
    screenWidth_ = screenWidth > 0 ? screenWidth : 1;
    screenHeight_ = screenHeight > 0 ? screenHeight : 1;
}

} // namespace ilx
