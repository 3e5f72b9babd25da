#version 450 core
// Diffuse irradiance (divided by pi) of the environment around a direction, by cosine-weighted
// samples from a blurred level of the environment so that few samples suffice.
#include "Sampling.glsl"

layout(binding = 0) uniform samplerCube t_EnvironmentMap;
uniform uint u_NumSamples = 256u;
in vec3 v_Direction;
layout(location = 0) out vec3 FragColor;

void main() {
  vec3 N = normalize(v_Direction);
  float size = float(textureSize(t_EnvironmentMap, 0).x);
  // Each sample stands for a solid angle of 2 pi / n; read the level whose texels are that big.
  float texelSolidAngle = 4.0 * IBL_PI / (6.0 * size * size);
  float lod = max(0.5 * log2((2.0 * IBL_PI / float(u_NumSamples)) / texelSolidAngle) + 1.0, 0.0);
  vec3 sum = vec3(0.0);
  for (uint i = 0u; i < u_NumSamples; ++i) {
    vec3 L = cosineSampleHemisphere(hammersley(i, u_NumSamples), N);
    sum += max(textureLod(t_EnvironmentMap, L, lod).rgb, vec3(0.0));
  }
  FragColor = sum / float(u_NumSamples);
}
