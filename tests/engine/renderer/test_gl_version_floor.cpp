/*
 * Builds a hidden GlWindow under a driver capped at 3.3 and expects the constructor to throw
 * runtime_error. The error text must state the 4.5 core requirement and quote the version the
 * driver reported.
 */
#include "engine/src/renderer/GlWindow.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ilx {
namespace {

// Runs with MESA_GL_VERSION_OVERRIDE=3.3, so neither 4.6 nor 4.5 core can be had.
TEST(GlVersionFloor, OldDriverIsRefusedWithItsVersionNamed) {
    GlWindowOptions options;
    options.visible = false;
    try {
        // Reaching the next line means a context was granted, which fails the test and prints the
        // version that was given.
        GlWindow window(options);
        FAIL() << "a 3.3 driver gave a context of " << window.version().major << "." << window.version().minor;
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find("4.5 core profile is required"), std::string::npos) << text;
        // The quote before 3.3 checks that the driver's version string appears quoted in the
        // message.
        EXPECT_NE(text.find("\"3.3"), std::string::npos) << text;
    }
}

} // namespace
} // namespace ilx
