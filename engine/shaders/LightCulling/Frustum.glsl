// Tile frustums of the tiled light culling: four side planes in view space (normal pointing
// inwards, distance through the origin).
#ifndef TILE_FRUSTUM_GLSL
#define TILE_FRUSTUM_GLSL
struct TileFrustum {
  vec4 planes[4];
};
#endif
