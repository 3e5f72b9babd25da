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
  vec2 texelSize = 1.0 / vec2(textureSize(t_CascadedShadowMaps, 0).xy);
  float lit = 0.0;
  for (int y = -1; y <= 1; ++y) {
    for (int x = -1; x <= 1; ++x) {
      lit += texture(t_CascadedShadowMaps, vec4(coords.xy + vec2(x, y) * texelSize, float(cascade), reference));
    }
  }
  return lit / 9.0;
}

#endif
