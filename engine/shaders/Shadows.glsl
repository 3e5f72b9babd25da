// Cascaded shadow maps: the cascade block (std140, binding 1) and filtered look-ups with
// hardware depth comparison.
#ifndef SHADOWS_GLSL
#define SHADOWS_GLSL

#define NUM_CASCADES 4

layout(binding = 1, std140) uniform CascadeBlock {
  mat4 viewProjection[NUM_CASCADES]; // world to light clip space, depth 0..1 after *0.5+0.5
  vec4 splitDepths;    // far edge of each cascade, view-space metres
  vec4 texelWorldSize; // metres per shadow-map texel
  vec4 depthPerMeter;  // shadow-map depth units per metre along the light
  uint shadowLightIndex; // in the lights buffer; 0xFFFFFFFF: no shadow light
  uint numCascades;      // 0: nothing casts shadows
  uint _pad0, _pad1;
} u_Cascades;

layout(binding = 6) uniform sampler2DArrayShadow t_CascadedShadowMaps;

int cascadeIndexFor(float viewDepth) {
  int index = NUM_CASCADES;
  for (int i = NUM_CASCADES - 1; i >= 0; --i) {
    if (viewDepth <= u_Cascades.splitDepths[i]) index = i;
  }
  return index; // NUM_CASCADES: beyond the last cascade
}

// 1 lit, 0 shadowed. P, N world space; L towards the light; viewDepth positive metres.
float sampleShadow(vec3 P, vec3 N, vec3 L, float viewDepth) {
  if (u_Cascades.numCascades == 0u) return 1.0;
  int cascade = cascadeIndexFor(viewDepth);
  if (cascade >= NUM_CASCADES || cascade < 0) return 1.0;
  float NdotL = clamp(dot(N, L), 0.0, 1.0);
  float texel = u_Cascades.texelWorldSize[cascade];
  // Normal offset grows as the surface turns away from the light; the depth bias follows the
  // slope of the surface in light space (tan of the angle), both in whole texels.
  float sinTheta = sqrt(max(1.0 - NdotL * NdotL, 0.0));
  vec3 offsetP = P + N * texel * (0.5 + 1.5 * sinTheta);
  vec4 clip = u_Cascades.viewProjection[cascade] * vec4(offsetP, 1.0);
  vec3 coords = clip.xyz / max(clip.w, 1e-6) * 0.5 + 0.5;
  if (any(lessThan(coords.xy, vec2(0.0))) || any(greaterThan(coords.xy, vec2(1.0)))) return 1.0;
  float tanTheta = min(sinTheta / max(NdotL, 0.05), 10.0);
  float bias = texel * (1.0 + tanTheta) * u_Cascades.depthPerMeter[cascade];
  float reference = clamp(coords.z - bias, 0.0, 1.0);
  // 3 × 3 bilinear comparison taps at whole-texel offsets weigh the 4 × 4 texels from
  // base − 1 on by (1 − f, 1, 1, f) along each axis (9 in all); four gathers fetch each of
  // those texels once instead of 36 times.
  vec2 mapSize = vec2(textureSize(t_CascadedShadowMaps, 0).xy);
  vec2 t = coords.xy * mapSize - 0.5;
  vec2 base = floor(t);
  vec2 f = t - base;
  vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);
  vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);
  float layer = float(cascade);
  // A gather at the corner c returns the texels (c − 1, c) × (c − 1, c) as
  // (x: left top, y: right top, z: right bottom, w: left bottom).
  vec4 g00 = textureGather(t_CascadedShadowMaps, vec3(base / mapSize, layer), reference);
  vec4 g10 = textureGather(t_CascadedShadowMaps, vec3((base + vec2(2.0, 0.0)) / mapSize, layer), reference);
  vec4 g01 = textureGather(t_CascadedShadowMaps, vec3((base + vec2(0.0, 2.0)) / mapSize, layer), reference);
  vec4 g11 = textureGather(t_CascadedShadowMaps, vec3((base + vec2(2.0)) / mapSize, layer), reference);
  float lit = dot(g00, vec4(wx.x * wy.y, wx.y * wy.y, wx.y * wy.x, wx.x * wy.x)) +
              dot(g10, vec4(wx.z * wy.y, wx.w * wy.y, wx.w * wy.x, wx.z * wy.x)) +
              dot(g01, vec4(wx.x * wy.w, wx.y * wy.w, wx.y * wy.z, wx.x * wy.z)) +
              dot(g11, vec4(wx.z * wy.w, wx.w * wy.w, wx.w * wy.z, wx.z * wy.z));
  return lit / 9.0;
}

#endif
