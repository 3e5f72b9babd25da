#version 450 core
// Lights the G-buffer: direct light (tiled light lists with TILED_LIGHTING), the sun's
// cascaded shadows, image-based ambient light, propagated light (HAS_GI) and emission.
// Background pixels keep the target's clear colour (black): the pass draws at the far plane
// and depth-tests against the scene's depth (AT_FAR_PLANE), so they are never shaded.
#include "FrameBlock.glsl"
#include "Lighting.glsl"

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 1) uniform sampler2D t_Normal;
layout(binding = 2) uniform sampler2D t_AlbedoSpecular;
layout(binding = 3) uniform sampler2D t_Emissive;
layout(binding = 4) uniform sampler2D t_MetallicRoughnessAO;
layout(binding = 5) uniform sampler2D t_SSAO;

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

vec3 worldPositionFromDepth(vec2 uv, float depth) {
  vec4 clip = vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
  vec4 view = u_Frame.inversedProjection * clip;
  view /= view.w;
  return (u_Frame.inversedView * view).xyz;
}

void main() {
  // The G-buffer has the frame's extent: one texel per pixel, no filtering.
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  float depth = texelFetch(t_SceneDepth, pixel, 0).r;
  if (depth >= 1.0) {
    FragColor = vec3(0.0);
    return;
  }
  vec4 albedoSpecular = texelFetch(t_AlbedoSpecular, pixel, 0);
  vec3 emissive = max(texelFetch(t_Emissive, pixel, 0).rgb, vec3(0.0));
  vec4 mra = texelFetch(t_MetallicRoughnessAO, pixel, 0);
  uint shadingModel = uint(round(mra.a * 4.0));
  vec3 baseColor = albedoSpecular.rgb;
  if (shadingModel == 0u) {
    FragColor = baseColor + emissive;
    return;
  }
  vec3 N = texelFetch(t_Normal, pixel, 0).rgb;
  float nn = dot(N, N);
  N = nn > 1e-12 ? N * inversesqrt(nn) : vec3(0.0, 1.0, 0.0);
  vec3 P = worldPositionFromDepth(v_TexCoord, depth);
  float occlusion = mra.b;
  // SSAO has half the extent: sampled filtered.
  if (HAS_FEATURE(FEATURE_SSAO)) occlusion *= texture(t_SSAO, v_TexCoord).r;
  Surface s = makeSurface(P, N, baseColor, mra.r, mra.g, albedoSpecular.a, occlusion);
  FragColor = directLighting(s) + ambientLighting(s) + emissive;
}
