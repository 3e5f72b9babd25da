/*
 * Checks parseGlVersion, the minimumGlVersion floor and unsupportedGlVersionMessage, none of which
 * need a GL context. Parsing keeps the leading major.minor pair and yields {0, 0} when the text
 * does not begin with digits, a dot and more digits. Versions compare by major first, then minor.
 */
#include "engine/src/renderer/GlVersion.h"

#include <gtest/gtest.h>

#include <string>

namespace ilx {
namespace {

TEST(GlVersion, ParsesTheLeadingMajorMinor) {
    struct Case {
        const char* text;
        GlVersion expected;
    };
    // A third component and any vendor text are ignored, and two-digit parts are read whole. A
    // bare 4, a trailing dot or a leading word all give {0, 0}.
    const Case cases[] = {
        {"4.5 (Core Profile) Mesa 22.3.6", {4, 5}},
        {"4.6.0 NVIDIA 535.104.05", {4, 6}},
        {"3.3", {3, 3}},
        {"10.12 future", {10, 12}},
        {"", {0, 0}},
        {"OpenGL ES 3.2 Mesa", {0, 0}},
        {"4", {0, 0}},
        {"4.", {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseGlVersion(c.text), c.expected) << c.text;
    }
}

// {3, 9} below {4, 5} shows the major decides before the minor; {4, 6} and {5, 0} are not below
// the floor.
TEST(GlVersion, FloorIsFourFiveAndOrdersByMajorThenMinor) {
    EXPECT_LT((GlVersion{4, 4}), minimumGlVersion);
    EXPECT_LT((GlVersion{3, 9}), minimumGlVersion);
    EXPECT_FALSE((GlVersion{4, 6}) < minimumGlVersion);
    EXPECT_FALSE((GlVersion{5, 0}) < minimumGlVersion);
}

TEST(GlVersion, MessageNamesTheVersionFound) {
    const std::string message = unsupportedGlVersionMessage("3.3 (Compatibility Profile) Mesa 22.3.6");
    EXPECT_NE(message.find("4.5"), std::string::npos);
    EXPECT_NE(message.find("3.3 (Compatibility Profile) Mesa 22.3.6"), std::string::npos);
    // An empty version string yields a message about the missing context instead of a version.
    EXPECT_NE(unsupportedGlVersionMessage("").find("no OpenGL context"), std::string::npos);
}

} // namespace
} // namespace ilx
