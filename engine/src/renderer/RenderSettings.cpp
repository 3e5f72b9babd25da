/*
 * Copies the settings and forces each enum and numeric field into a range the renderer can use;
 * feature and debug bits are passed through as given.
 */
#include "engine/src/renderer/RenderSettings.h"

#include <algorithm>
#include <cmath>

namespace ilx {

RenderSettings sanitized(const RenderSettings& settings) {
    RenderSettings s = settings;
    const RenderSettings defaults;
    // Enum values are compared as integers because a value past the last enumerator can still
    // arrive through a cast.
    if (static_cast<std::uint32_t>(s.outputMode) > static_cast<std::uint32_t>(RenderSettings::OutputMode::FinalImage)) {
        s.outputMode = RenderSettings::OutputMode::FinalImage;
    }
    if (static_cast<std::uint32_t>(s.tonemap) > static_cast<std::uint32_t>(RenderSettings::Tonemap::Uncharted)) {
        s.tonemap = RenderSettings::Tonemap::Clamp;
    }
    s.numPropagations = std::clamp(s.numPropagations, 1, 12);
    // The isfinite check comes first because std::clamp returns a NaN unchanged.
    s.bloomRadius = std::isfinite(s.bloomRadius) ? std::clamp(s.bloomRadius, 0.0f, 1.0f) : defaults.bloomRadius;
    s.bloomStrength = std::isfinite(s.bloomStrength) ? std::clamp(s.bloomStrength, 0.0f, 1.0f) : defaults.bloomStrength;
    return s;
}

} // namespace ilx
