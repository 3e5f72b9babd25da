// Shading of one surface point by the frame's lights, shadows and image-based lighting; the
// deferred pass and the translucent pass share it, so both kinds of surface match.
// Needs FrameBlock.glsl. Texture units 6..13 (and 14 with LIGHTS_AS_TEXELS) and storage binding 2
// belong to it.
#ifndef LIGHTING_GLSL
#define LIGHTING_GLSL

#include "BRDF.glsl"
#include "Lights.glsl"
#include "Shadows.glsl"

#define FEATURE_SHADOWS 1u
#define FEATURE_GI 2u
#define FEATURE_IBL 4u
#define FEATURE_SSAO 8u

// A program built for one set of features (LIGHTING_FEATURES, the feature bits it was built
// for) tests them at compile time, so the code of features that are off is left out: the
// software renderer runs both sides of a branch, even one every pixel takes the same way.
// Without it the frame block's features decide at run time.
#ifdef LIGHTING_FEATURES
#define HAS_FEATURE(feature) ((uint(LIGHTING_FEATURES) & (feature)) != 0u)
#else
#define HAS_FEATURE(feature) ((u_Frame.renderFeatures & (feature)) != 0u)
#endif

layout(binding = 7) uniform sampler2D t_BRDF;
layout(binding = 8) uniform samplerCube t_DiffuseIBL;
layout(binding = 9) uniform samplerCube t_SpecularIBL;

#ifdef TILED_LIGHTING
layout(binding = 10) uniform usampler2D t_LightGrid; // (offset, count) per tile
layout(binding = 2, std430) readonly buffer LightIndexList { uint indices[]; } u_LightIndices;
#endif

// Light propagation volumes (spherical harmonics, 2 bands) over the scene grid.
layout(binding = 11) uniform sampler3D t_AccumulatedSH_R;
layout(binding = 12) uniform sampler3D t_AccumulatedSH_G;
layout(binding = 13) uniform sampler3D t_AccumulatedSH_B;
uniform vec3 u_MinCorner;
uniform uvec3 u_GridSize;
uniform float u_CellSize;
uniform float u_GIIntensity = 1.0;

// Fallback ambient radiance without image-based lighting.
const vec3 CONSTANT_AMBIENT = vec3(0.03);

struct Surface {
  vec3 position; // world
  vec3 normal;   // unit, world
  vec3 V;        // unit, towards the eye
  float NdotV;   // >= MIN_N_DOT_V
  vec3 diffuseColor;
  vec3 F0;
  float roughness; // >= MIN_ROUGHNESS
  float occlusion; // material AO × SSAO; ambient light only
  float viewDepth; // metres in front of the camera
};

Surface makeSurface(vec3 P, vec3 N, vec3 baseColor, float metallic, float roughness, float specularWeight,
                    float occlusion) {
  Surface s;
  s.position = P;
  s.normal = N;
  vec3 cameraPosition = u_Frame.inversedView[3].xyz;
  vec3 toEye = cameraPosition - P;
  float d = length(toEye);
  s.V = d > 1e-6 ? toEye / d : N;
  s.NdotV = max(dot(N, s.V), MIN_N_DOT_V);
  metallic = clamp(metallic, 0.0, 1.0);
  s.diffuseColor = baseColor * (1.0 - metallic);
  s.F0 = computeF0(baseColor, metallic, clamp(specularWeight, 0.0, 1.0));
  s.roughness = clamp(roughness, MIN_ROUGHNESS, 1.0);
  s.occlusion = clamp(occlusion, 0.0, 1.0);
  s.viewDepth = -(u_Frame.view * vec4(P, 1.0)).z;
  return s;
}

// How much of the shadow light reaches the surface: sampled once per surface, not for every
// light of its list.
float shadowLightVisibility(Surface s) {
  uint index = u_Cascades.shadowLightIndex;
  if (!HAS_FEATURE(FEATURE_SHADOWS) || index >= lightCount()) return 1.0;
  vec3 direction = u_Lights.lights[index].direction.xyz;
  float len = length(direction);
  if (len < 1e-6) return 1.0;
  return sampleShadow(s.position, s.normal, -direction / len, s.viewDepth);
}

vec3 shadeLight(Surface s, uint index, float shadowVisibility) {
  LightRecord light = loadLight(index);
  vec3 L;
  float attenuation = 1.0;
  if (light.kind == LIGHT_DIRECTIONAL) {
    float len = length(light.direction.xyz);
    if (len < 1e-6) return vec3(0.0);
    L = -light.direction.xyz / len;
    if (index == u_Cascades.shadowLightIndex) attenuation = shadowVisibility;
  } else {
#ifdef DIRECTIONAL_LIGHTS_ONLY
    // Built for frames whose lights are all directional: the point and spot code is left out.
    return vec3(0.0);
#else
    vec3 toLight = light.position - s.position;
    float d = length(toLight);
    if (d >= light.range) return vec3(0.0);
    L = d > 1e-5 ? toLight / d : s.normal;
    attenuation = distanceAttenuation(d, light.range);
    if (light.kind == LIGHT_SPOT) attenuation *= spotAttenuation(L, light);
#endif
  }
  if (attenuation <= 0.0 || dot(s.normal, L) <= 0.0) return vec3(0.0);
  return evaluateBRDF(s.normal, s.V, L, s.diffuseColor, s.F0, s.roughness, s.NdotV) * light.color *
         light.intensity * attenuation;
}

vec3 directLighting(Surface s) {
  vec3 result = vec3(0.0);
  float shadowVisibility = shadowLightVisibility(s);
#ifdef TILED_LIGHTING
  uvec2 tile = uvec2(gl_FragCoord.xy) / uint(TILE_SIZE);
  uvec2 grid = texelFetch(t_LightGrid, ivec2(tile), 0).rg;
  uint available = uint(u_LightIndices.indices.length());
  uint first = min(grid.x, available);
  uint count = min(grid.y, available - first);
  uint numLights = lightCount();
  for (uint i = 0u; i < count; ++i) {
    uint index = u_LightIndices.indices[first + i];
    if (index < numLights) result += shadeLight(s, index, shadowVisibility);
  }
#else
  uint numLights = lightCount();
  for (uint i = 0u; i < numLights; ++i) result += shadeLight(s, i, shadowVisibility);
#endif
  return result;
}

// Irradiance from the propagation volumes (first two SH bands), cosine lobe around N.
vec3 propagatedIrradiance(vec3 P, vec3 N) {
  vec3 gridSize = vec3(max(u_GridSize, uvec3(1u)));
  vec3 uvw = (P - u_MinCorner) / max(u_CellSize, 1e-6) / gridSize;
  // Surfaces on the grid's faces (the ground at the bounds' floor) still read the edge cells.
  vec3 margin = 1.0 / gridSize;
  if (any(lessThan(uvw, -margin)) || any(greaterThan(uvw, 1.0 + margin))) return vec3(0.0);
  uvw = clamp(uvw, vec3(0.0), vec3(1.0));
  vec4 cosineLobe = vec4(0.886226925, -1.02332671 * N.y, 1.02332671 * N.z, -1.02332671 * N.x);
  vec3 irradiance = vec3(dot(texture(t_AccumulatedSH_R, uvw), cosineLobe),
                         dot(texture(t_AccumulatedSH_G, uvw), cosineLobe),
                         dot(texture(t_AccumulatedSH_B, uvw), cosineLobe));
  return max(irradiance / PI, vec3(0.0)) * u_GIIntensity;
}

vec3 ambientLighting(Surface s) {
  vec3 diffuse, specular;
  if (HAS_FEATURE(FEATURE_IBL)) {
    vec2 brdf = texture(t_BRDF, vec2(s.NdotV, s.roughness)).rg;
    vec3 F = F_SchlickRoughness(s.F0, s.NdotV, s.roughness);
    vec3 R = reflect(-s.V, s.normal);
    float maxLod = float(textureQueryLevels(t_SpecularIBL) - 1);
    vec3 prefiltered = textureLod(t_SpecularIBL, R, s.roughness * maxLod).rgb;
    specular = prefiltered * (s.F0 * brdf.x + brdf.y);
    diffuse = texture(t_DiffuseIBL, s.normal).rgb * s.diffuseColor * (1.0 - F);
  } else {
    diffuse = CONSTANT_AMBIENT * s.diffuseColor;
    specular = CONSTANT_AMBIENT * s.F0;
  }
#ifdef HAS_GI
  if (HAS_FEATURE(FEATURE_GI)) diffuse += propagatedIrradiance(s.position, s.normal) * s.diffuseColor;
#endif
  return (diffuse + specular) * s.occlusion;
}

#endif
