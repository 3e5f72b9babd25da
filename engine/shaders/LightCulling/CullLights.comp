#version 450 core
// Per tile: the depth range of what was drawn, then every light whose range sphere meets the
// tile's frustum between those depths (directional lights always). The tile's list goes into
// LightIndices at an offset taken from LightsCounter; LightGrid holds (offset, count). Lists
// are capped at MAX_LIGHTS_PER_TILE and never written past the buffer's end.
#include "../FrameBlock.glsl"
#include "../Lights.glsl"
#include "Frustum.glsl"

#define MAX_LIGHTS_PER_TILE 256

layout(local_size_x = TILE_SIZE, local_size_y = TILE_SIZE) in;

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 3, std430) readonly buffer GridFrustums { TileFrustum frustums[]; } u_GridFrustums;
layout(binding = 4, std430) buffer LightsCounter { uint count; } u_LightsCounter;
layout(binding = 2, std430) writeonly buffer LightIndexList { uint indices[]; } u_LightIndices;
layout(binding = 0, rg32ui) uniform writeonly uimage2D o_LightGrid;
#ifdef _DEBUG_OUTPUT
layout(binding = 1, rgba8) uniform writeonly image2D o_DebugMap;
#endif

uniform uvec2 u_NumTiles;

shared uint s_MinDepthBits;
shared uint s_MaxDepthBits;
shared uint s_Count;
shared uint s_Offset;
shared uint s_Indices[MAX_LIGHTS_PER_TILE];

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

vec3 heat(float t) {
  return clamp(vec3(1.5 - abs(4.0 * t - 3.0), 1.5 - abs(4.0 * t - 2.0), 1.5 - abs(4.0 * t - 1.0)), 0.0, 1.0);
}

void main() {
  uvec2 tile = gl_WorkGroupID.xy;
  uint localIndex = gl_LocalInvocationIndex;
  if (localIndex == 0u) {
    s_MinDepthBits = 0x7F7FFFFFu;
    s_MaxDepthBits = 0u;
    s_Count = 0u;
  }
  barrier();
  ivec2 pixel = ivec2(gl_GlobalInvocationID.xy);
  if (all(lessThan(uvec2(pixel), u_Frame.resolution))) {
    float depth = texelFetch(t_SceneDepth, pixel, 0).r;
    if (depth < 1.0) {
      // Non-negative floats order like their bit patterns.
      uint bits = floatBitsToUint(max(viewDepthOf(depth), 0.0));
      atomicMin(s_MinDepthBits, bits);
      atomicMax(s_MaxDepthBits, bits);
    }
  }
  barrier();
  bool empty = s_MinDepthBits > s_MaxDepthBits; // nothing drawn in the tile
  float zMin = uintBitsToFloat(s_MinDepthBits);
  float zMax = uintBitsToFloat(s_MaxDepthBits);
  TileFrustum f = u_GridFrustums.frustums[min(tile.y * u_NumTiles.x + tile.x, uint(u_GridFrustums.frustums.length()) - 1u)];
  uint numLights = lightCount();
  uint groupSize = uint(TILE_SIZE * TILE_SIZE);
  for (uint i = localIndex; i < numLights && !empty; i += groupSize) {
    LightRecord light = u_Lights.lights[i];
    bool visible = light.kind == LIGHT_DIRECTIONAL;
    if (!visible && light.range > 0.0) {
      vec3 center = (u_Frame.view * vec4(light.position, 1.0)).xyz;
      visible = sphereInTile(center, light.range, f, zMin, zMax);
    }
    if (visible) {
      uint slot = atomicAdd(s_Count, 1u);
      if (slot < uint(MAX_LIGHTS_PER_TILE)) s_Indices[slot] = i;
    }
  }
  barrier();
  if (localIndex == 0u) {
    uint count = min(s_Count, uint(MAX_LIGHTS_PER_TILE));
    uint capacity = uint(u_LightIndices.indices.length());
    uint offset = count > 0u ? atomicAdd(u_LightsCounter.count, count) : 0u;
    if (offset >= capacity) {
      offset = 0u;
      count = 0u;
    } else {
      count = min(count, capacity - offset);
    }
    s_Offset = offset;
    s_Count = count;
    imageStore(o_LightGrid, ivec2(tile), uvec4(offset, count, 0u, 0u));
  }
  barrier();
  for (uint i = localIndex; i < s_Count; i += groupSize) {
    u_LightIndices.indices[s_Offset + i] = s_Indices[i];
  }
#ifdef _DEBUG_OUTPUT
  if (all(lessThan(uvec2(pixel), u_Frame.resolution))) {
    float t = float(s_Count) / 16.0;
    imageStore(o_DebugMap, pixel, vec4(s_Count == 0u ? vec3(0.0) : heat(clamp(t, 0.0, 1.0)), 1.0));
  }
#endif
}
