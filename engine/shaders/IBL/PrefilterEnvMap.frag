#version 450 core
// Pre-filtered specular environment for one roughness (one mip level): GGX importance samples
// read from the environment level matching each sample's footprint (filtered importance
// sampling), weighted by N.L, with N = V = R.
#include "../BRDF.glsl"
#include "Sampling.glsl"

layout(binding = 0) uniform samplerCube t_EnvironmentMap;
uniform float u_Roughness;
uniform uint u_NumSamples = 64u;
in vec3 v_Direction;
layout(location = 0) out vec3 FragColor;

void main() {
  vec3 N = normalize(v_Direction);
  vec3 V = N;
  float roughness = max(u_Roughness, MIN_ROUGHNESS);
  float a = roughness * roughness;
  float size = float(textureSize(t_EnvironmentMap, 0).x);
  float texelSolidAngle = 4.0 * PI / (6.0 * size * size);
  vec3 sum = vec3(0.0);
  float weight = 0.0;
  for (uint i = 0u; i < u_NumSamples; ++i) {
    vec3 H = importanceSampleGGX(hammersley(i, u_NumSamples), N, a);
    vec3 L = 2.0 * dot(V, H) * H - V;
    float NdotL = dot(N, L);
    if (NdotL > 0.0) {
      float NdotH = clamp(dot(N, H), 0.0, 1.0);
      float pdf = D_GGX(NdotH, a) * 0.25 + 1e-4; // NdotH / (4 VdotH) with V = N
      float sampleSolidAngle = 1.0 / (float(u_NumSamples) * pdf);
      float lod = u_Roughness <= 0.0 ? 0.0 : max(0.5 * log2(sampleSolidAngle / texelSolidAngle) + 1.0, 0.0);
      sum += max(textureLod(t_EnvironmentMap, L, lod).rgb, vec3(0.0)) * NdotL;
      weight += NdotL;
    }
  }
  FragColor = weight > 0.0 ? sum / weight : vec3(0.0);
}
