#version 450 core
// Lights the G-buffer: direct light (tiled light lists with TILED_LIGHTING), the sun's
// cascaded shadows, image-based ambient light, propagated light (HAS_GI) and emission.
// Background pixels keep the clear colour.
#include "FrameBlock.glsl"
#include "Lighting.glsl"

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 1) uniform sampler2D t_Normal;
layout(binding = 2) uniform sampler2D t_AlbedoSpecular;
layout(binding = 3) uniform sampler2D t_Emissive;
layout(binding = 4) uniform sampler2D t_MetallicRoughnessAO;
layout(binding = 5) uniform sampler2D t_SSAO;

uniform vec3 u_ClearColor = vec3(0.0);

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

#define FEATURE_SSAO 8u

vec3 worldPositionFromDepth(vec2 uv, float depth) {
  vec4 clip = vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
  vec4 view = u_Frame.inversedProjection * clip;
  view /= view.w;
  return (u_Frame.inversedView * view).xyz;
}

void main() {
  float depth = texture(t_SceneDepth, v_TexCoord).r;
  if (depth >= 1.0) {
    FragColor = u_ClearColor;
    return;
  }
  vec4 albedoSpecular = texture(t_AlbedoSpecular, v_TexCoord);
  vec3 emissive = max(texture(t_Emissive, v_TexCoord).rgb, vec3(0.0));
  vec4 mra = texture(t_MetallicRoughnessAO, v_TexCoord);
  uint shadingModel = uint(round(mra.a * 4.0));
  vec3 baseColor = albedoSpecular.rgb;
  if (shadingModel == 0u) {
    FragColor = baseColor + emissive;
    return;
  }
  vec3 N = texture(t_Normal, v_TexCoord).rgb;
  float nn = dot(N, N);
  N = nn > 1e-12 ? N * inversesqrt(nn) : vec3(0.0, 1.0, 0.0);
  vec3 P = worldPositionFromDepth(v_TexCoord, depth);
  float occlusion = mra.b;
  if ((u_Frame.renderFeatures & FEATURE_SSAO) != 0u) occlusion *= texture(t_SSAO, v_TexCoord).r;
  Surface s = makeSurface(P, N, baseColor, mra.r, mra.g, albedoSpecular.a, occlusion);
  FragColor = directLighting(s) + ambientLighting(s) + emissive;
}
