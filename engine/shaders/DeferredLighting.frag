#version 450 core
#include "FrameBlock.glsl"
#include "Lights.glsl"

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 1) uniform sampler2D t_Normal;
layout(binding = 2) uniform sampler2D t_AlbedoSpecular;
layout(binding = 3) uniform sampler2D t_Emissive;
layout(binding = 4) uniform sampler2D t_MetallicRoughnessAO;

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

const float PI = 3.14159265359;

vec3 worldPositionFromDepth(vec2 uv, float depth) {
  vec4 clip = vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
  vec4 view = u_Frame.inversedProjection * clip;
  view /= view.w;
  return (u_Frame.inversedView * view).xyz;
}

// Attenuation 1 + 0.7 d + 1.8 d^2, brought to zero at the light's range.
float distanceAttenuation(float d, float range) {
  float a = 1.0 / (1.0 + 0.7 * d + 1.8 * d * d);
  float edge = clamp(1.0 - pow(d / max(range, 1e-4), 4.0), 0.0, 1.0);
  return a * edge;
}

vec3 fresnelSchlick(float cosTheta, vec3 F0) { return F0 + (1.0 - F0) * pow(1.0 - cosTheta, 5.0); }

float distributionGGX(float NdotH, float roughness) {
  float a = roughness * roughness;
  float a2 = a * a;
  float d = NdotH * NdotH * (a2 - 1.0) + 1.0;
  return a2 / max(PI * d * d, 1e-6);
}

float geometrySmith(float NdotV, float NdotL, float roughness) {
  float k = (roughness + 1.0) * (roughness + 1.0) / 8.0;
  return (NdotV / (NdotV * (1.0 - k) + k)) * (NdotL / (NdotL * (1.0 - k) + k));
}

void main() {
  float depth = texture(t_SceneDepth, v_TexCoord).r;
  if (depth >= 1.0) {
    FragColor = vec3(0.0); // nothing drawn here: background
    return;
  }
  vec4 albedoSpecular = texture(t_AlbedoSpecular, v_TexCoord);
  vec3 emissive = texture(t_Emissive, v_TexCoord).rgb;
  vec4 mra = texture(t_MetallicRoughnessAO, v_TexCoord);
  uint shadingModel = uint(round(mra.a * 4.0));
  vec3 albedo = albedoSpecular.rgb;
  if (shadingModel == 0u) {
    FragColor = albedo + emissive;
    return;
  }
  vec3 N = normalize(texture(t_Normal, v_TexCoord).rgb);
  vec3 P = worldPositionFromDepth(v_TexCoord, depth);
  vec3 cameraPosition = u_Frame.inversedView[3].xyz;
  vec3 V = normalize(cameraPosition - P);
  float metallic = mra.r;
  float roughness = clamp(mra.g, 0.04, 1.0);
  vec3 F0 = mix(vec3(0.04), albedo, metallic);
  float NdotV = max(dot(N, V), 1e-4);

  vec3 Lo = vec3(0.0);
  for (uint i = 0u; i < u_Lights.numLights; ++i) {
    LightRecord light = u_Lights.lights[i];
    vec3 L;
    float attenuation = 1.0;
    if (light.kind == LIGHT_DIRECTIONAL) {
      L = -normalize(light.direction.xyz);
    } else {
      vec3 toLight = light.position - P;
      float d = length(toLight);
      if (d >= light.range) continue;
      L = toLight / max(d, 1e-4);
      attenuation = distanceAttenuation(d, light.range);
      if (light.kind == LIGHT_SPOT) {
        float cosTheta = dot(-L, normalize(light.direction.xyz));
        float cosOuter = cos(light.outerConeAngle);
        float cosInner = cos(light.innerConeAngle);
        attenuation *= clamp((cosTheta - cosOuter) / max(cosInner - cosOuter, 1e-4), 0.0, 1.0);
      }
    }
    float NdotL = max(dot(N, L), 0.0);
    if (NdotL <= 0.0 || attenuation <= 0.0) continue;
    vec3 H = normalize(V + L);
    vec3 F = fresnelSchlick(max(dot(H, V), 0.0), F0);
    float D = distributionGGX(max(dot(N, H), 0.0), roughness);
    float G = geometrySmith(NdotV, NdotL, roughness);
    vec3 specular = D * G * F / max(4.0 * NdotV * NdotL, 1e-4) * albedoSpecular.a;
    vec3 kD = (1.0 - F) * (1.0 - metallic);
    Lo += (kD * albedo / PI + specular) * light.color * light.intensity * NdotL * attenuation;
  }
  vec3 ambient = 0.03 * albedo * mra.b;
  FragColor = Lo + ambient + emissive;
}
