#pragma once

#include <string>

namespace oru::assetgen {

// The ground's material: "floor_tiles.material" (lit, opaque, one base-colour texture),
// its fragment code "floor_tiles.frag" and the texture "floor_tiles_albedo.png", all in one
// folder ("materials/floor_tiles"). The texture is one 1 m tile (the plane's UVs run one per
// metre): two shades of grey in quarters with darker grout at the edges, 256 × 256 RGB.
std::string floorTilesMaterialJson();
std::string floorTilesFragmentCode();
// PNG bytes of the tile texture.
std::string floorTilesAlbedoPng();

} // namespace oru::assetgen
