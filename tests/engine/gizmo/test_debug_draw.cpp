/*
 * Tests the debug-draw queue against `RecordingInterface`, a render interface that stores each
 * draw call's vertices instead of drawing. The tests cover how long a timed shape lives across
 * flushes and the order of depth-tested and plain lines. They also cover the fixed queue cap,
 * batching that never splits a line or glyph, finite output for degenerate arrows, where projected
 * text lands, and the glyph texture's lifetime across reinitialisation. Each fixture test
 * initialises dd on a fresh recorder and shuts it down afterwards.
 */
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/gizmo/DebugFont.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace ilx {
namespace {

// Records every draw call.
struct RecordingInterface : dd::RenderInterface {
    // `glyphs` tells a `drawGlyphList` call from a `drawLineList` call. `depthEnabled` is
    // meaningful only for line calls.
    struct Call {
        bool glyphs;
        bool depthEnabled;
        std::vector<dd::DrawVertex> vertices;
    };
    std::vector<Call> calls;
    int created = 0;
    std::vector<dd::GlyphTextureHandle> destroyed;
    int begins = 0, ends = 0;

    void beginDraw() override { ++begins; }
    void endDraw() override { ++ends; }
    // Hands out handles 1, 2, 3 and so on, so a test can tell which texture was destroyed.
    dd::GlyphTextureHandle createGlyphTexture(int, int, const void*) override { return static_cast<dd::GlyphTextureHandle>(++created); }
    void destroyGlyphTexture(dd::GlyphTextureHandle handle) override { destroyed.push_back(handle); }
    void drawLineList(const dd::DrawVertex* v, int count, bool depth) override {
        calls.push_back({false, depth, std::vector<dd::DrawVertex>(v, v + count)});
    }
    void drawGlyphList(const dd::DrawVertex* v, int count, dd::GlyphTextureHandle) override {
        calls.push_back({true, false, std::vector<dd::DrawVertex>(v, v + count)});
    }
    void setCamera(const glm::mat4&, int, int) override {}

    // Sums only line vertices; glyph calls are ignored.
    std::size_t lineVertices() const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c.glyphs ? 0 : c.vertices.size();
        return n;
    }
};

class DebugDrawTest : public ::testing::Test {
protected:
    // Each initialise creates one glyph texture, so `created` is 1 when a test starts.
    void SetUp() override { dd::initialise(&recorder); }
    void TearDown() override { dd::shutdown(); }
    RecordingInterface recorder;
};

TEST_F(DebugDrawTest, DurationZeroShapeIsDrawnInExactlyOneFlush) {
    // Sets the time newly queued shapes count from: the check at 1500 treats the 500 ms line as
    // expiring at 1000 + 500, not 1016 + 500.
    dd::flush(1000);
    dd::line({0, 0, 0}, {1, 0, 0}, dd::colors::Red);
    dd::line({0, 0, 0}, {0, 1, 0}, dd::colors::Green, 500);
    dd::flush(1016);
    // Two lines give four vertices: the zero-duration line is drawn in this flush only.
    EXPECT_EQ(recorder.lineVertices(), 4u);
    recorder.calls.clear();
    dd::flush(1032);
    EXPECT_EQ(recorder.lineVertices(), 2u) << "only the 500 ms line is left";
    recorder.calls.clear();
    dd::flush(1500); // expiry 1000 + 500 <= now: drawn this last time, then dropped
    EXPECT_EQ(recorder.lineVertices(), 2u);
    recorder.calls.clear();
    dd::flush(1516);
    EXPECT_EQ(recorder.lineVertices(), 0u);
    EXPECT_EQ(dd::queuedLineCount(), 0u);
}

TEST_F(DebugDrawTest, DepthTestedLinesGoFirstAndAFlushWithoutDrawingStillExpires) {
    // The plain line is queued before the depth-tested one, so the order checked below comes from
    // the flush, not from queuing.
    dd::line({0, 0, 0}, {1, 0, 0}, dd::colors::Red, 0, false);
    dd::line({0, 0, 0}, {1, 0, 0}, dd::colors::Red, 0, true);
    dd::flush(1);
    ASSERT_EQ(recorder.calls.size(), 2u);
    EXPECT_TRUE(recorder.calls[0].depthEnabled);
    EXPECT_FALSE(recorder.calls[1].depthEnabled);
    // A frame that renders nothing (zero extent) still drops what expired.
    dd::line({0, 0, 0}, {1, 0, 0}, dd::colors::Red);
    recorder.calls.clear();
    dd::flush(2, 0);
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_EQ(dd::queuedLineCount(), 0u);
}

TEST_F(DebugDrawTest, LineBeyondTheQueueIsDroppedAndTheRestDrawnInWholeBatches) {
    // One line more than `maxLines`; the extra one must be rejected at queuing.
    for (std::size_t i = 0; i < dd::maxLines + 1; ++i) {
        dd::line({0, 0, static_cast<float>(i)}, {1, 0, static_cast<float>(i)}, dd::colors::Yellow);
    }
    EXPECT_EQ(dd::queuedLineCount(), dd::maxLines);
    dd::flush(1);
    EXPECT_EQ(recorder.lineVertices(), dd::maxLines * 2);
    for (const auto& call : recorder.calls) {
        EXPECT_LE(call.vertices.size(), dd::vertexBatchSize);
        // An even count per batch means no line is split across two draw calls.
        EXPECT_EQ(call.vertices.size() % 2, 0u);
    }
    // The last line queued (not the dropped one) reached the draws.
    EXPECT_EQ(recorder.calls.back().vertices.back().data[2], static_cast<float>(dd::maxLines - 1));
}

TEST_F(DebugDrawTest, LongTextIsDrawnInBatchesOfWholeGlyphs) {
    const glm::mat4 viewProjection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f) *
                                     glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
    // Six vertices per glyph (two triangles). This count cannot fit in one batch of
    // `vertexBatchSize` vertices and needs exactly a second one.
    const std::size_t glyphCount = dd::vertexBatchSize / 6 + 20; // needs a second batch
    dd::projectedText(std::string(glyphCount, 'W'), {0, 0, 0}, dd::colors::White, viewProjection, 0, 0, 200, 100);
    dd::flush(1);
    ASSERT_EQ(recorder.calls.size(), 2u);
    std::size_t vertices = 0;
    float previousX = -1.0f;
    for (const auto& call : recorder.calls) {
        EXPECT_TRUE(call.glyphs);
        EXPECT_LE(call.vertices.size(), dd::vertexBatchSize);
        ASSERT_EQ(call.vertices.size() % 6, 0u);
        for (std::size_t i = 0; i < call.vertices.size(); i += 6) {
            // The first vertex's x must rise glyph after glyph across batch boundaries, which
            // catches lost, repeated or reordered glyphs.
            EXPECT_GT(call.vertices[i].data[0], previousX) << "glyphs in order, none lost or repeated";
            previousX = call.vertices[i].data[0];
        }
        vertices += call.vertices.size();
    }
    EXPECT_EQ(vertices, glyphCount * 6);
}

TEST_F(DebugDrawTest, DegenerateArrowsStayFinite) {
    // A zero-length arrow and arrows straight along +Y and -Y are the directions that may yield
    // non-finite vertices.
    dd::arrow({0, 0, 0}, {0, 0, 0}, dd::colors::Red, 0.1f);
    dd::arrow({0, 0, 0}, {0, 2, 0}, dd::colors::Red, 0.1f);
    dd::arrow({0, 0, 0}, {0, -2, 0}, dd::colors::Red, 0.1f);
    dd::axisTriad(glm::mat4(1.0f), 0.1f, 1.0f);
    dd::flush(1);
    ASSERT_FALSE(recorder.calls.empty());
    for (const auto& call : recorder.calls) {
        for (const auto& v : call.vertices) {
            for (float f : v.data) {
                ASSERT_TRUE(std::isfinite(f));
            }
        }
    }
}

TEST_F(DebugDrawTest, TextLandsOnItsProjectionAndBehindTheCameraIsNotQueued) {
    const glm::mat4 view = glm::lookAt(glm::vec3(0, 0, 5), glm::vec3(0), glm::vec3(0, 1, 0));
    const glm::mat4 viewProjection = glm::perspective(glm::radians(60.0f), 1.0f, 0.1f, 100.0f) * view;
    // The eye is at z = 5 looking toward the origin, so z = 10 lies behind it and is rejected when
    // queued.
    dd::projectedText("A", {0, 0, 10}, dd::colors::White, viewProjection, 0, 0, 200, 100); // behind
    EXPECT_EQ(dd::queuedStringCount(), 0u);
    dd::projectedText("A", {0, 0, 0}, dd::colors::White, viewProjection, 0, 0, 200, 100);
    // z = -200 is 205 units from the eye, past the far plane at 100, so it is rejected too.
    dd::projectedText("B", {0, 0, -200}, dd::colors::White, viewProjection, 0, 0, 200, 100); // beyond far
    EXPECT_EQ(dd::queuedStringCount(), 1u);
    dd::flush(1);
    ASSERT_EQ(recorder.calls.size(), 1u);
    ASSERT_TRUE(recorder.calls[0].glyphs);
    ASSERT_EQ(recorder.calls[0].vertices.size(), 6u);
    // The origin projects to the centre: the glyph's top-left corner sits there.
    EXPECT_FLOAT_EQ(recorder.calls[0].vertices[0].data[0], 100.0f);
    EXPECT_FLOAT_EQ(recorder.calls[0].vertices[0].data[1], 50.0f);
    // A flush consumes queued strings.
    EXPECT_EQ(dd::queuedStringCount(), 0u);
}

TEST_F(DebugDrawTest, SecondInitialiseFreesTheOldGlyphTexture) {
    // The texture created by `SetUp` carries handle 1.
    ASSERT_EQ(recorder.created, 1);
    dd::initialise(&recorder);
    EXPECT_EQ(recorder.created, 2);
    ASSERT_EQ(recorder.destroyed.size(), 1u);
    EXPECT_EQ(recorder.destroyed[0], 1u);
}

TEST(DebugDrawWithoutContext, OperationsReturnAtOnce) {
    // Shuts down the state that a previous test may have left initialised, so every call below
    // runs with no render interface.
    dd::shutdown();
    dd::line({0, 0, 0}, {1, 1, 1}, dd::colors::Red);
    dd::flush(10);
    EXPECT_FALSE(dd::isInitialised());
    EXPECT_EQ(dd::queuedLineCount(), 0u);
}

TEST(DebugFont, AtlasHasGlyphsInTheirCells) {
    // The atlas is 256 by 256 bytes as a 16 by 16 grid of 16-pixel cells. Character code c sits in
    // cell row c / 16 and column c % 16; for example 'A' (65) covers rows 64 to 79 and columns 16
    // to 31.
    const auto atlas = dd::expandFontAtlas();
    ASSERT_EQ(atlas.size(), 256u * 256u);
    auto litIn = [&](int code) {
        int lit = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                lit += atlas[static_cast<std::size_t>((code / 16) * 16 + y) * 256 + (code % 16) * 16 + x] != 0;
        return lit;
    };
    EXPECT_EQ(litIn(' '), 0);
    // More than 40 lit pixels out of 256 means a real glyph is present and not stray bits.
    EXPECT_GT(litIn('A'), 40);
    EXPECT_GT(litIn('0'), 40);
    EXPECT_EQ(litIn(0), 0);
}

} // namespace
} // namespace ilx
