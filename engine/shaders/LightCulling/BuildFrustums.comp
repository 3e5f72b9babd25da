#version 450 core
// One view-space frustum per TILE_SIZE × TILE_SIZE tile of the screen.
#include "../FrameBlock.glsl"
#include "Frustum.glsl"

layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 3, std430) writeonly buffer GridFrustums { TileFrustum frustums[]; } u_GridFrustums;

uniform uvec2 u_NumTiles;

vec3 viewPointAt(vec2 pixel) {
  vec2 ndc = pixel / vec2(u_Frame.resolution) * 2.0 - 1.0;
  vec4 view = u_Frame.inversedProjection * vec4(ndc, 1.0, 1.0);
  return view.xyz / view.w;
}

// The plane through the eye (origin) and two far points, normal towards the inside.
vec4 planeThrough(vec3 a, vec3 b) {
  vec3 n = cross(a, b);
  float len = length(n);
  return vec4(len > 1e-12 ? n / len : vec3(0.0), 0.0);
}

void main() {
  uvec2 tile = gl_GlobalInvocationID.xy;
  if (tile.x >= u_NumTiles.x || tile.y >= u_NumTiles.y) return;
  vec2 minPixel = vec2(tile * uint(TILE_SIZE));
  vec2 maxPixel = vec2((tile + 1u) * uint(TILE_SIZE));
  vec3 bottomLeft = viewPointAt(minPixel);
  vec3 bottomRight = viewPointAt(vec2(maxPixel.x, minPixel.y));
  vec3 topLeft = viewPointAt(vec2(minPixel.x, maxPixel.y));
  vec3 topRight = viewPointAt(maxPixel);
  TileFrustum f;
  f.planes[0] = planeThrough(bottomLeft, topLeft);      // left
  f.planes[1] = planeThrough(topRight, bottomRight);    // right
  f.planes[2] = planeThrough(bottomRight, bottomLeft);  // bottom
  f.planes[3] = planeThrough(topLeft, topRight);        // top
  u_GridFrustums.frustums[tile.y * u_NumTiles.x + tile.x] = f;
}
