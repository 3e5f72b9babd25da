/*
 * Renders a procedural equirectangular sky as linear float RGB and encodes it as Radiance HDR via
 * stb. Each pixel's direction is derived from its row and column. A sky or ground gradient is
 * combined with a sun glow and a bright sun disc aimed at the given sun direction. Values exceed 1
 * on purpose, so the result only makes sense in a high-dynamic-range format.
 */
#include "tools/assetgen/SkyImage.h"

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oru::assetgen {

std::vector<float> makeSkyPixels(int width, int height, float sunElevationDeg, float sunAzimuthDeg, float turbidity) {
    constexpr float kPi = std::numbers::pi_v<float>;
    const float sunElevation = sunElevationDeg * kPi / 180.0f;
    const float sunAzimuth = sunAzimuthDeg * kPi / 180.0f;
    // The sun uses the same elevation and azimuth convention as the pixel directions, so their dot
    // product is the cosine of the angle between them.
    const float sun[3] = {std::cos(sunElevation) * std::cos(sunAzimuth), std::sin(sunElevation),
                          std::cos(sunElevation) * std::sin(sunAzimuth)};
    std::vector<float> rgb(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        // Rows run from +π/2 at the top to −π/2 at the bottom, sampled at pixel centres. Columns
        // span a full turn of azimuth.
        const float elevation = kPi * (0.5f - (y + 0.5f) / height);
        for (int x = 0; x < width; ++x) {
            const float azimuth = 2.0f * kPi * (x + 0.5f) / width;
            const float dir[3] = {std::cos(elevation) * std::cos(azimuth), std::sin(elevation),
                                  std::cos(elevation) * std::sin(azimuth)};
            float r, g, b;
            if (elevation >= 0.0f) {
                // t is 1 at the horizon and 0 at the zenith, and higher turbidity narrows the pale
                // band. For example, at 30° with turbidity 2, t = 0.5⁵ ≈ 0.031 and r ≈ 0.27.
                const float t = std::pow(1.0f - std::sin(elevation), 3.0f + turbidity);
                r = 0.25f + 0.75f * t;
                g = 0.45f + 0.5f * t;
                b = 0.95f + 0.05f * t;
            } else {
                // The ground reaches its darkest colour at 0.25 rad below the horizon and stays
                // flat below that.
                const float t = std::min(1.0f, -elevation * 4.0f);
                r = 0.35f - 0.15f * t;
                g = 0.32f - 0.14f * t;
                b = 0.28f - 0.12f * t;
            }
            const float cosSun = std::clamp(dir[0] * sun[0] + dir[1] * sun[1] + dir[2] * sun[2], -1.0f, 1.0f);
            const float glow = std::pow(std::max(cosSun, 0.0f), 64.0f) * 2.0f;
            // The disc covers directions within acos(0.9995), about 1.8°, of the sun and adds a
            // large value on top of the glow.
            const float disc = cosSun > 0.9995f ? 400.0f : 0.0f;
            float* pixel = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
            pixel[0] = r + glow + disc;
            pixel[1] = g + glow * 0.9f + disc * 0.95f;
            pixel[2] = b + glow * 0.7f + disc * 0.85f;
        }
    }
    return rgb;
}

// rgb must hold width × height × 3 floats. The callback appends each chunk stb writes to the
// string.
std::string encodeRadianceHdr(const std::vector<float>& rgb, int width, int height) {
    std::string out;
    stbi_write_hdr_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
        },
        &out, width, height, 3, rgb.data());
    return out;
}

} // namespace oru::assetgen
