#pragma once

#include <string>
#include <string_view>

namespace ilx {

// An OpenGL context version (major.minor).
struct GlVersion {
    int major = 0;
    int minor = 0;

    friend bool operator==(const GlVersion&, const GlVersion&) = default;
    friend auto operator<=>(const GlVersion&, const GlVersion&) = default;
};

// The renderer uses direct state access and compute shaders, so 4.5 core is the floor.
inline constexpr GlVersion minimumGlVersion{4, 5};

// The leading "major.minor" of a GL_VERSION string ("4.5 (Core Profile) Mesa 22.3.6",
// "3.3.0 NVIDIA 535.1"); {0, 0} when the text does not start with one.
GlVersion parseGlVersion(std::string_view versionText);

// The error text for a driver below the floor, naming what it offers.
std::string unsupportedGlVersionMessage(std::string_view versionText);

} // namespace ilx
