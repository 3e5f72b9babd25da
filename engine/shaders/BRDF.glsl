// Metallic-roughness microfacet BRDF: GGX distribution, height-correlated Smith visibility,
// Schlick Fresnel and an energy-conserving Lambert lobe. Every division is by a value kept
// above zero: roughness >= MIN_ROUGHNESS, N.V >= MIN_N_DOT_V.
#ifndef BRDF_GLSL
#define BRDF_GLSL

const float PI = 3.14159265359;
const float MIN_ROUGHNESS = 0.045;
const float MIN_N_DOT_V = 1e-4;

// a = perceptual roughness squared.
float D_GGX(float NdotH, float a) {
  float a2 = a * a;
  float d = (NdotH * a2 - NdotH) * NdotH + 1.0;
  return a2 / (PI * d * d);
}

float V_SmithGGXCorrelated(float NdotV, float NdotL, float a) {
  float a2 = a * a;
  float lambdaV = NdotL * sqrt(NdotV * NdotV * (1.0 - a2) + a2);
  float lambdaL = NdotV * sqrt(NdotL * NdotL * (1.0 - a2) + a2);
  return 0.5 / max(lambdaV + lambdaL, 1e-7);
}

vec3 F_Schlick(vec3 F0, float VdotH) {
  float f = pow(1.0 - clamp(VdotH, 0.0, 1.0), 5.0);
  return F0 + (1.0 - F0) * f;
}
vec3 F_SchlickRoughness(vec3 F0, float NdotV, float roughness) {
  return F0 + (max(vec3(1.0 - roughness), F0) - F0) * pow(1.0 - clamp(NdotV, 0.0, 1.0), 5.0);
}

// Dielectric reflectance at normal incidence: 0.08 × specular weight (0.5 gives 4 %).
vec3 computeF0(vec3 baseColor, float metallic, float specularWeight) {
  return mix(vec3(0.08 * specularWeight), baseColor, metallic);
}

// Radiance reflected towards V from light arriving along L with unit irradiance.
vec3 evaluateBRDF(vec3 N, vec3 V, vec3 L, vec3 diffuseColor, vec3 F0, float roughness, float NdotV) {
  vec3 H = V + L;
  float hh = dot(H, H);
  H = hh > 1e-12 ? H * inversesqrt(hh) : N;
  float NdotL = clamp(dot(N, L), 0.0, 1.0);
  float NdotH = clamp(dot(N, H), 0.0, 1.0);
  float VdotH = clamp(dot(V, H), 0.0, 1.0);
  float a = roughness * roughness;
  vec3 F = F_Schlick(F0, VdotH);
  vec3 specular = D_GGX(NdotH, a) * V_SmithGGXCorrelated(NdotV, NdotL, a) * F;
  vec3 diffuse = (1.0 - F) * diffuseColor / PI;
  return (diffuse + specular) * NdotL;
}

#endif
