#version 450 core
// Per tile: the depth range of what was drawn, then every light whose range sphere meets the
// tile's frustum between those depths (directional lights always). The tile's list goes into
// LightIndices at an offset taken from LightsCounter; LightGrid holds (offset, count). Lists
// are capped at MAX_LIGHTS_PER_TILE and never written past the buffer's end.
//
// One invocation per tile, eight by eight tiles per group: a tile's pixels are read in a loop
// rather than by a thread each, which needs neither barriers nor shared atomics (costly on a
// software renderer, where every barrier switches between invocations).
#include "../FrameBlock.glsl"
#include "../Lights.glsl"
#include "Frustum.glsl"

#define MAX_LIGHTS_PER_TILE 256

layout(local_size_x = 8, local_size_y = 8) in;

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 3, std430) readonly buffer GridFrustums { TileFrustum frustums[]; } u_GridFrustums;
layout(binding = 4, std430) buffer LightsCounter { uint count; } u_LightsCounter;
layout(binding = 2, std430) writeonly buffer LightIndexList { uint indices[]; } u_LightIndices;
layout(binding = 0, rg32ui) uniform writeonly uimage2D o_LightGrid;
#ifdef _DEBUG_OUTPUT
layout(binding = 1, rgba8) uniform writeonly image2D o_DebugMap;
#endif

uniform uvec2 u_NumTiles;

float viewDepthOf(float depth) {
  vec4 view = u_Frame.inversedProjection * vec4(0.0, 0.0, depth * 2.0 - 1.0, 1.0);
  return -view.z / view.w; // metres in front of the eye
}

bool sphereInTile(vec3 center, float radius, TileFrustum f, float zMin, float zMax) {
  float depth = -center.z;
  if (depth + radius < zMin || depth - radius > zMax) return false;
  for (int i = 0; i < 4; ++i) {
    if (dot(f.planes[i].xyz, center) < -radius) return false;
  }
  return true;
}

bool lightInTile(uint index, TileFrustum f, float zMin, float zMax) {
  LightRecord light = u_Lights.lights[index];
  if (light.kind == LIGHT_DIRECTIONAL) return true;
  if (!(light.range > 0.0)) return false;
  vec3 center = (u_Frame.view * vec4(light.position, 1.0)).xyz;
  return sphereInTile(center, light.range, f, zMin, zMax);
}

vec3 heat(float t) {
  return clamp(vec3(1.5 - abs(4.0 * t - 3.0), 1.5 - abs(4.0 * t - 2.0), 1.5 - abs(4.0 * t - 1.0)), 0.0, 1.0);
}

void main() {
  uvec2 tile = gl_GlobalInvocationID.xy;
  if (any(greaterThanEqual(tile, u_NumTiles))) return;
  ivec2 firstPixel = ivec2(tile * uint(TILE_SIZE));
  ivec2 endPixel = min(firstPixel + TILE_SIZE, ivec2(u_Frame.resolution));
  // Window depth grows with the distance in front of the eye, so the range of the drawn
  // pixels' depths gives the tile's range in metres.
  float minDepth = 1.0, maxDepth = 0.0;
  for (int y = firstPixel.y; y < endPixel.y; ++y) {
    for (int x = firstPixel.x; x < endPixel.x; ++x) {
      float depth = texelFetch(t_SceneDepth, ivec2(x, y), 0).r;
      if (depth < 1.0) {
        minDepth = min(minDepth, depth);
        maxDepth = max(maxDepth, depth);
      }
    }
  }
  bool empty = minDepth > maxDepth; // nothing drawn in the tile
  float zMin = max(viewDepthOf(minDepth), 0.0);
  float zMax = max(viewDepthOf(maxDepth), 0.0);
  TileFrustum f = u_GridFrustums.frustums[min(tile.y * u_NumTiles.x + tile.x, uint(u_GridFrustums.frustums.length()) - 1u)];
  uint numLights = empty ? 0u : lightCount();
  uint count = 0u;
  for (uint i = 0u; i < numLights && count < uint(MAX_LIGHTS_PER_TILE); ++i) {
    if (lightInTile(i, f, zMin, zMax)) ++count;
  }
  uint capacity = uint(u_LightIndices.indices.length());
  uint offset = count > 0u ? atomicAdd(u_LightsCounter.count, count) : 0u;
  if (offset >= capacity) {
    offset = 0u;
    count = 0u;
  } else {
    count = min(count, capacity - offset);
  }
  uint written = 0u;
  for (uint i = 0u; i < numLights && written < count; ++i) {
    if (lightInTile(i, f, zMin, zMax)) {
      u_LightIndices.indices[offset + written] = i;
      ++written;
    }
  }
  imageStore(o_LightGrid, ivec2(tile), uvec4(offset, count, 0u, 0u));
#ifdef _DEBUG_OUTPUT
  float t = float(count) / 16.0;
  vec4 heatColor = vec4(count == 0u ? vec3(0.0) : heat(clamp(t, 0.0, 1.0)), 1.0);
  for (int y = firstPixel.y; y < endPixel.y; ++y) {
    for (int x = firstPixel.x; x < endPixel.x; ++x) imageStore(o_DebugMap, ivec2(x, y), heatColor);
  }
#endif
}
