#pragma once

#include "engine/src/renderer/GlWindow.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ilx::test {

// Side of the hidden window shared by every GL test of a program.
inline constexpr int glTestWindowSize = 256;

// The hidden window with a debug core context, created once per test program and current on
// the test thread.
GlWindow& sharedGlWindow();

// Every KHR_debug message of type error (and every glGetError code) since the last clear.
std::vector<std::string> takeGlErrors();

// A test with a current context that fails when any GL error was reported during it.
class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// Top-down RGBA8 pixels of the back buffer's (x, y, width, height) rectangle, read before
// the swap.
struct PixelImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba; // row 0 is the top row

    // (x, y) from the top-left corner.
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
};
PixelImage readBackBuffer(int width, int height);
// Writes the image as PNG; false on failure.
bool writePng(const std::filesystem::path& path, const PixelImage& image);

} // namespace ilx::test
