#pragma once

#include <string>
#include <vector>

namespace oru::assetgen {

// An equirectangular sky of `width` × `height` linear RGB floats, top row first: a horizon
// gradient, darker ground and a sun disc at the given direction (elevation and azimuth in
// degrees).
std::vector<float> makeSkyPixels(int width, int height, float sunElevationDeg, float sunAzimuthDeg, float turbidity);

// Radiance HDR file bytes of those pixels.
std::string encodeRadianceHdr(const std::vector<float>& rgb, int width, int height);

} // namespace oru::assetgen
