#version 450 core
// Split-sum BRDF table: x = N.V, y = roughness; (scale, bias) of F0 with the correlated Smith
// visibility term, as the lighting shader reads it.
#include "../BRDF.glsl"
#include "Sampling.glsl"

uniform uint u_NumSamples = 128u;
in vec2 v_TexCoord;
layout(location = 0) out vec2 FragColor;

void main() {
  float NdotV = max(v_TexCoord.x, MIN_N_DOT_V);
  float roughness = max(v_TexCoord.y, MIN_ROUGHNESS);
  float a = roughness * roughness;
  vec3 V = vec3(sqrt(1.0 - NdotV * NdotV), 0.0, NdotV);
  vec3 N = vec3(0.0, 0.0, 1.0);
  float A = 0.0, B = 0.0;
  for (uint i = 0u; i < u_NumSamples; ++i) {
    vec3 H = importanceSampleGGX(hammersley(i, u_NumSamples), N, a);
    vec3 L = 2.0 * dot(V, H) * H - V;
    float NdotL = clamp(L.z, 0.0, 1.0);
    float NdotH = clamp(H.z, 0.0, 1.0);
    float VdotH = clamp(dot(V, H), 0.0, 1.0);
    if (NdotL > 0.0 && NdotH > 0.0) {
      // pdf = D * NdotH / (4 VdotH); the integrand D * Vis * NdotL over it.
      float visibility = V_SmithGGXCorrelated(NdotV, NdotL, a) * 4.0 * NdotL * VdotH / NdotH;
      float Fc = pow(1.0 - VdotH, 5.0);
      A += (1.0 - Fc) * visibility;
      B += Fc * visibility;
    }
  }
  FragColor = vec2(A, B) / float(u_NumSamples);
}
