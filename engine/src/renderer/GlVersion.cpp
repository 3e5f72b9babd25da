/*
 * Reads the leading major.minor pair from a driver's version text, and builds the error shown when
 * a driver falls below minimumGlVersion.
 */
#include "engine/src/renderer/GlVersion.h"

#include <fmt/format.h>

#include <charconv>

namespace ilx {

GlVersion parseGlVersion(std::string_view versionText) {
    GlVersion version;
    const char* begin = versionText.data();
    const char* end = begin + versionText.size();
    auto [afterMajor, majorError] = std::from_chars(begin, end, version.major);
    // A major number with no '.' right after it, as in "4" or "4 (Core)", counts as unparsable and
    // yields {0, 0}.
    if (majorError != std::errc{} || afterMajor == end || *afterMajor != '.') {
        return {};
    }
    // Parsing stops at the first non-digit after the minor, so "3.3.0" gives {3, 3}.
    auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, version.minor);
    if (minorError != std::errc{}) {
        return {};
    }
    return version;
}

std::string unsupportedGlVersionMessage(std::string_view versionText) {
    return fmt::format("OpenGL {}.{} core profile is required, but the driver offers only \"{}\"",
                       minimumGlVersion.major, minimumGlVersion.minor,
                       versionText.empty() ? std::string_view("no OpenGL context") : versionText);
}

} // namespace ilx
