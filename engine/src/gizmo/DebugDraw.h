#pragma once

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include <cstdint>
#include <string_view>

namespace ilx::dd {

// The named colours (linear RGB).
namespace colors {
inline constexpr glm::vec3 Grey{128.0f / 255.0f, 128.0f / 255.0f, 128.0f / 255.0f};
inline constexpr glm::vec3 Red{1.0f, 0.0f, 0.0f};
inline constexpr glm::vec3 Yellow{1.0f, 1.0f, 0.0f};
inline constexpr glm::vec3 Green{0.0f, 128.0f / 255.0f, 0.0f};
inline constexpr glm::vec3 Lime{0.0f, 1.0f, 0.0f};
inline constexpr glm::vec3 Blue{0.0f, 0.0f, 1.0f};
inline constexpr glm::vec3 White{1.0f, 1.0f, 1.0f};
inline constexpr glm::vec3 Black{0.0f, 0.0f, 0.0f};
inline constexpr glm::vec3 Cyan{0.0f, 1.0f, 1.0f};
inline constexpr glm::vec3 Magenta{1.0f, 0.0f, 1.0f};
inline constexpr glm::vec3 Orange{1.0f, 165.0f / 255.0f, 0.0f};
} // namespace colors

// One batch vertex, 7 floats: lines and points use (x, y, z, r, g, b, size); glyphs use
// (x, y, u, v, r, g, b) with x, y in pixels from the top-left corner.
struct DrawVertex {
    float data[7];
};

inline constexpr std::size_t maxLines = 32768;
inline constexpr std::size_t maxStrings = 512;
inline constexpr std::size_t vertexBatchSize = 4096; // vertices per draw call

using GlyphTextureHandle = std::uintptr_t; // 0: none

// What the queue draws through. All operations but the destructor and setCamera do nothing
// by default.
class RenderInterface {
public:
    virtual void beginDraw() {}
    virtual void endDraw() {}
    virtual GlyphTextureHandle createGlyphTexture(int width, int height, const void* pixels) {
        (void)width, (void)height, (void)pixels;
        return 0;
    }
    virtual void destroyGlyphTexture(GlyphTextureHandle glyphTexture) { (void)glyphTexture; }
    virtual void drawPointList(const DrawVertex* points, int count, bool depthEnabled) {
        (void)points, (void)count, (void)depthEnabled;
    }
    virtual void drawLineList(const DrawVertex* lines, int count, bool depthEnabled) {
        (void)lines, (void)count, (void)depthEnabled;
    }
    virtual void drawGlyphList(const DrawVertex* glyphs, int count, GlyphTextureHandle glyphTexture) {
        (void)glyphs, (void)count, (void)glyphTexture;
    }
    virtual ~RenderInterface() = default;
    virtual void setCamera(const glm::mat4& viewProjection, int screenWidth, int screenHeight) = 0;
};

// What flush draws.
enum FlushFlags : std::uint32_t { FlushPoints = 1, FlushLines = 2, FlushText = 4, FlushAll = 7 };

// Queue operations. `durationMs` 0 means this frame only. Without a context they return at
// once.
void line(const glm::vec3& from, const glm::vec3& to, const glm::vec3& color, int durationMs = 0,
          bool depthEnabled = true);
void arrow(const glm::vec3& from, const glm::vec3& to, const glm::vec3& color, float headSize, int durationMs = 0,
           bool depthEnabled = true);
void axisTriad(const glm::mat4& transform, float headSize, float length, int durationMs = 0, bool depthEnabled = true);
void sphere(const glm::vec3& center, const glm::vec3& color, float radius, int durationMs = 0,
            bool depthEnabled = true);
// Screen text at the projection of `worldPosition`; not queued when the point is behind the
// camera or outside the depth range.
void projectedText(std::string_view text, const glm::vec3& worldPosition, const glm::vec3& color,
                   const glm::mat4& viewProjection, int viewportX, int viewportY, int viewportWidth,
                   int viewportHeight, float scale = 1.0f, int durationMs = 0);

// Creates the context (replacing and freeing an earlier one) and the glyph texture.
void initialise(RenderInterface* renderInterface);
// Draws what `flags` asks for, then drops entries whose expiry time is at or before
// `currentTimeMs` (the engine clock). flags 0 only drops.
void flush(std::int64_t currentTimeMs, std::uint32_t flags = FlushAll);
void shutdown();
bool isInitialised();

// Counts of queued entries (for tests and overlays).
std::size_t queuedLineCount();
std::size_t queuedStringCount();

} // namespace ilx::dd
