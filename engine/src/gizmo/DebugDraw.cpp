/*
 * Collects debug lines and screen text in a single process-wide Context and draws them through a
 * RenderInterface when flush is called. Each item stores an expiry time, computed as the context's
 * time at the last flush plus its duration. flush draws the queued items, then removes those whose
 * expiry has passed. Before initialise, and after shutdown, every call does nothing and each count
 * is 0. The lines and strings vectors are reserved to their limits, and items beyond maxLines or
 * maxStrings are dropped with a message on stderr. Lines are drawn in batches of vertexBatchSize
 * vertices; depth-tested lines come first, then the rest, then text.
 */
#include "engine/src/gizmo/DebugDraw.h"

#include "engine/src/gizmo/DebugFont.h"

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/vec4.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace ilx::dd {

namespace {

// expiryMs is compared with flush's time. A duration of 0 gives the time of the last flush, so the
// line is drawn once at the next flush and then removed.
struct QueuedLine {
    std::int64_t expiryMs;
    bool depthEnabled;
    glm::vec3 from, to, color;
};

struct QueuedText {
    std::int64_t expiryMs;
    float x, y, scale;
    glm::vec3 color;
    std::string text;
    bool inUse;
};

struct Context {
    RenderInterface* renderInterface = nullptr; // not owned
    std::int64_t currentTimeMs = 0;
    std::vector<QueuedLine> lines;   // capacity maxLines, never grows
    std::vector<QueuedText> strings; // capacity maxStrings
    std::vector<DrawVertex> batch;   // capacity vertexBatchSize
    GlyphTextureHandle glyphTexture = 0;
};

// One context for the whole process: initialise replaces it, and shutdown resets it to null.
std::unique_ptr<Context>& context() {
    static std::unique_ptr<Context> instance;
    return instance;
}

// A unit vector perpendicular to `direction` (unit), never degenerate.
glm::vec3 perpendicular(const glm::vec3& direction) {
    // The helper axis is chosen to be far from the direction, so the cross product never nears
    // zero. For example, direction (0,1,0) has |y| = 1 ≥ 0.9, so the x axis is used instead.
    const glm::vec3 helper = std::abs(direction.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    return glm::normalize(glm::cross(direction, helper));
}

// The batch is always homogeneous: all line vertices with one depth setting, or all glyph
// vertices. That lets a single call draw it.
void flushBatch(Context& c, bool depthEnabled, bool glyphs) {
    if (c.batch.empty()) {
        return;
    }
    if (glyphs) {
        c.renderInterface->drawGlyphList(c.batch.data(), static_cast<int>(c.batch.size()), c.glyphTexture);
    } else {
        c.renderInterface->drawLineList(c.batch.data(), static_cast<int>(c.batch.size()), depthEnabled);
    }
    c.batch.clear();
}

// Adds one whole primitive (a line's 2 vertices, a glyph's 6), drawing and restarting the
// batch first when it would not fit: a primitive is never split across two draws.
template <std::size_t N>
void push(Context& c, const DrawVertex (&primitive)[N], bool depthEnabled, bool glyphs) {
    static_assert(N <= vertexBatchSize);
    if (c.batch.size() + N > vertexBatchSize) {
        flushBatch(c, depthEnabled, glyphs);
    }
    c.batch.insert(c.batch.end(), primitive, primitive + N);
}

// Called once for each depth setting, so every draw call carries only one depth-test value.
void drawLines(Context& c, bool depthEnabled) {
    for (const QueuedLine& l : c.lines) {
        if (l.depthEnabled != depthEnabled) {
            continue;
        }
        const DrawVertex pair[2] = {{{l.from.x, l.from.y, l.from.z, l.color.r, l.color.g, l.color.b, 1.0f}},
                                    {{l.to.x, l.to.y, l.to.z, l.color.r, l.color.g, l.color.b, 1.0f}}};
        push(c, pair, depthEnabled, false);
    }
    flushBatch(c, depthEnabled, false);
}

void drawText(Context& c) {
    // The atlas is 16 cells per row, indexed by character code. For example, 'A' = 65 falls in
    // column 65 % 16 = 1 and row 65 / 16 = 4.
    const float uvCell = static_cast<float>(fontCellSize) / fontAtlasSize;
    for (const QueuedText& t : c.strings) {
        if (!t.inUse) {
            continue;
        }
        float penX = t.x;
        float penY = t.y;
        for (char ch : t.text) {
            if (ch == '\n') {
                penX = t.x;
                penY += fontLineHeightPx * t.scale;
                continue;
            }
            // Bytes outside printable ASCII 32–126, including non-ASCII bytes of UTF-8 text, are
            // drawn with the '?' glyph.
            const int code = static_cast<unsigned char>(ch) < 32 || static_cast<unsigned char>(ch) > 126 ? '?' : ch;
            const float u0 = static_cast<float>(code % 16) * uvCell;
            const float v0 = static_cast<float>(code / 16) * uvCell;
            const float u1 = u0 + uvCell, v1 = v0 + uvCell;
            const float size = fontCellSize * t.scale;
            const float x0 = penX, y0 = penY, x1 = penX + size, y1 = penY + size;
            // Two triangles cover the cell from (x0,y0) to (x1,y1). y1 is the lower edge, since
            // screen y grows downward.
            const DrawVertex quad[6] = {
                {{x0, y0, u0, v0, t.color.r, t.color.g, t.color.b}}, {{x0, y1, u0, v1, t.color.r, t.color.g, t.color.b}},
                {{x1, y1, u1, v1, t.color.r, t.color.g, t.color.b}}, {{x0, y0, u0, v0, t.color.r, t.color.g, t.color.b}},
                {{x1, y1, u1, v1, t.color.r, t.color.g, t.color.b}}, {{x1, y0, u1, v0, t.color.r, t.color.g, t.color.b}}};
            push(c, quad, false, true);
            // The pen advances by fontAdvancePx rather than by the cell size, so the spacing
            // between glyphs can differ from the cell width.
            penX += fontAdvancePx * t.scale;
        }
    }
    flushBatch(c, false, true);
}

} // namespace

void line(const glm::vec3& from, const glm::vec3& to, const glm::vec3& color, int durationMs, bool depthEnabled) {
    Context* c = context().get();
    if (!c) {
        return;
    }
    if (c->lines.size() >= maxLines) {
        std::fputs("DEBUG_DRAW_MAX_LINES limit reached! Dropping further debug line draws.\n", stderr);
        return;
    }
    c->lines.push_back({c->currentTimeMs + durationMs, depthEnabled, from, to, color});
}

void arrow(const glm::vec3& from, const glm::vec3& to, const glm::vec3& color, float headSize, int durationMs,
           bool depthEnabled) {
    if (!context()) {
        return;
    }
    // The shaft is queued before the length check, so a zero-length arrow still adds one
    // degenerate line but no head.
    line(from, to, color, durationMs, depthEnabled);
    const glm::vec3 shaft = to - from;
    const float length = glm::length(shaft);
    // A zero-length (or non-finite) arrow has no direction for its head.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return;
    }
    const glm::vec3 direction = shaft / length;
    const glm::vec3 side = perpendicular(direction);
    const glm::vec3 up = glm::cross(direction, side);
    const glm::vec3 base = to - direction * headSize;
    constexpr int segments = 8;
    // The head is a cone with its base circle at headSize behind the tip and radius headSize/2.
    // Each of the 8 points is joined to its neighbour and to the tip, giving 16 lines. The loop
    // starts at angle 0 and ends at 2π, so the circle closes on itself.
    glm::vec3 previous = base + side * (headSize * 0.5f);
    for (int i = 1; i <= segments; ++i) {
        const float angle = glm::two_pi<float>() * static_cast<float>(i) / segments;
        const glm::vec3 point = base + (side * std::cos(angle) + up * std::sin(angle)) * (headSize * 0.5f);
        line(previous, point, color, durationMs, depthEnabled);
        line(point, to, color, durationMs, depthEnabled);
        previous = point;
    }
}

void axisTriad(const glm::mat4& transform, float headSize, float length, int durationMs, bool depthEnabled) {
    const glm::vec3 origin(transform[3]);
    const glm::vec3 axes[3] = {glm::vec3(transform[0]), glm::vec3(transform[1]), glm::vec3(transform[2])};
    const glm::vec3 colors[3] = {colors::Red, colors::Lime, colors::Blue};
    for (int i = 0; i < 3; ++i) {
        const float axisLength = glm::length(axes[i]);
        // Axes are normalised, so a scaled transform does not change the arrow lengths. A zero
        // column gives a zero direction, which produces a zero-length arrow with no head.
        const glm::vec3 direction = axisLength > 0.0f ? axes[i] / axisLength : glm::vec3(0.0f);
        arrow(origin, origin + direction * length, colors[i], headSize, durationMs, depthEnabled);
    }
}

void sphere(const glm::vec3& center, const glm::vec3& color, float radius, int durationMs, bool depthEnabled) {
    if (!context()) {
        return;
    }
    // Using 15° steps gives 12 latitude bands and 24 meridians: 288 meridian segments plus 264
    // parallel segments, 552 lines in total. The parallel at −90° is skipped because it is the
    // pole, where all 24 points coincide.
    constexpr int stepDeg = 15;
    auto point = [&](int latitudeDeg, int longitudeDeg) {
        const float lat = glm::radians(static_cast<float>(latitudeDeg));
        const float lon = glm::radians(static_cast<float>(longitudeDeg));
        return center + radius * glm::vec3(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon));
    };
    for (int lat = -90; lat < 90; lat += stepDeg) {
        for (int lon = 0; lon < 360; lon += stepDeg) {
            line(point(lat, lon), point(lat + stepDeg, lon), color, durationMs, depthEnabled);
            if (lat > -90) {
                line(point(lat, lon), point(lat, lon + stepDeg), color, durationMs, depthEnabled);
            }
        }
    }
}

void projectedText(std::string_view text, const glm::vec3& worldPosition, const glm::vec3& color,
                   const glm::mat4& viewProjection, int viewportX, int viewportY, int viewportWidth,
                   int viewportHeight, float scale, int durationMs) {
    Context* c = context().get();
    if (!c) {
        return;
    }
    const glm::vec4 clip = viewProjection * glm::vec4(worldPosition, 1.0f);
    constexpr float minW = 1.0f / 8388608.0f; // 2^-23
    // Text is dropped when w is too small to divide by, when a value is NaN (the comparisons are
    // false), or when the point lies outside the near and far planes, which includes points behind
    // the camera.
    if (!(std::abs(clip.w) >= minW) || !(clip.z >= -clip.w && clip.z <= clip.w)) {
        return;
    }
    const float ndcX = clip.x / clip.w;
    const float ndcY = clip.y / clip.w;
    const float screenX = (ndcX * 0.5f + 0.5f) * static_cast<float>(viewportWidth) + static_cast<float>(viewportX);
    // The y axis is flipped so 0 is the top. For example, with viewportY 0 and height 600, ndcY =
    // 1 gives screenY = 600 − 600 = 0.
    const float screenY = static_cast<float>(viewportHeight) -
                          ((ndcY * 0.5f + 0.5f) * static_cast<float>(viewportHeight) + static_cast<float>(viewportY));
    // The limit is checked after culling, so culled text never takes up a slot.
    if (c->strings.size() >= maxStrings) {
        std::fputs("DEBUG_DRAW_MAX_STRINGS limit reached! Dropping further debug string draws.\n", stderr);
        return;
    }
    c->strings.push_back({c->currentTimeMs + durationMs, screenX, screenY, scale, color, std::string(text), true});
}

void initialise(RenderInterface* renderInterface) {
    // Calling shutdown first releases an earlier context's glyph texture. The reserves mean that
    // push_back never reallocates while the queues stay within their limits.
    shutdown();
    auto c = std::make_unique<Context>();
    c->renderInterface = renderInterface;
    c->lines.reserve(maxLines);
    c->strings.reserve(maxStrings);
    c->batch.reserve(vertexBatchSize);
    // With a null interface the context still exists and still queues and expires items, but
    // nothing is drawn.
    if (renderInterface) {
        const std::vector<std::uint8_t> atlas = expandFontAtlas();
        c->glyphTexture = renderInterface->createGlyphTexture(fontAtlasSize, fontAtlasSize, atlas.data());
    }
    context() = std::move(c);
}

void flush(std::int64_t currentTimeMs, std::uint32_t flags) {
    Context* c = context().get();
    if (!c) {
        return;
    }
    // The time is stored first, so items queued after this flush expire relative to it.
    c->currentTimeMs = currentTimeMs;
    // beginDraw and endDraw happen only when a requested kind has something queued, so an empty
    // frame changes no GL state.
    if (c->renderInterface &&
        ((flags & FlushLines && !c->lines.empty()) || (flags & FlushText && !c->strings.empty()))) {
        c->renderInterface->beginDraw();
        if (flags & FlushLines) {
            drawLines(*c, true);
            drawLines(*c, false);
        }
        if (flags & FlushText) {
            drawText(*c);
        }
        c->renderInterface->endDraw();
    }
    // Expired items are removed even when they were not drawn, either because their kind was left
    // out of flags or because there is no render interface.
    std::erase_if(c->lines, [currentTimeMs](const QueuedLine& l) { return l.expiryMs <= currentTimeMs; });
    std::erase_if(c->strings, [currentTimeMs](const QueuedText& t) { return t.expiryMs <= currentTimeMs; });
}

void shutdown() {
    auto& c = context();
    // Handle 0 means no atlas was created, so there is nothing to destroy.
    if (c && c->renderInterface && c->glyphTexture) {
        c->renderInterface->destroyGlyphTexture(c->glyphTexture);
    }
    c.reset();
}

bool isInitialised() {
    return context() != nullptr;
}

std::size_t queuedLineCount() {
    return context() ? context()->lines.size() : 0;
}

std::size_t queuedStringCount() {
    return context() ? context()->strings.size() : 0;
}

} // namespace ilx::dd
