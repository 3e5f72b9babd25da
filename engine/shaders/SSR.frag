#version 450 core
// Screen-space reflections: marches the reflected view ray through the depth buffer in view
// space, refines the hit by bisection and fetches the scene colour there, faded by roughness,
// Fresnel, the screen edge and the ray's length. Black where nothing is hit.
#include "FrameBlock.glsl"
#include "BRDF.glsl"

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 1) uniform sampler2D t_Normal;
layout(binding = 2) uniform sampler2D t_MetallicRoughnessAO;
layout(binding = 3) uniform sampler2D t_AlbedoSpecular;
layout(binding = 4) uniform sampler2D t_SceneColor;

uniform int u_MaxSteps = 64;
uniform float u_MaxDistance = 6.0; // metres
uniform float u_Thickness = 0.3;   // metres

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

vec3 viewPositionAt(vec2 uv, float depth) {
  vec4 view = u_Frame.inversedProjection * vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
  return view.xyz / view.w;
}

vec2 project(vec3 viewPosition, out bool inFront) {
  vec4 clip = u_Frame.projection * vec4(viewPosition, 1.0);
  inFront = clip.w > 1e-5;
  return clip.xy / max(clip.w, 1e-5) * 0.5 + 0.5;
}

void main() {
  FragColor = vec4(0.0);
  float depth = texture(t_SceneDepth, v_TexCoord).r;
  if (depth >= 1.0) return;
  vec4 mra = texture(t_MetallicRoughnessAO, v_TexCoord);
  float roughness = max(mra.g, MIN_ROUGHNESS);
  if (roughness > 0.6 || mra.a < 0.2) return; // rough or unlit: nothing sharp to reflect
  vec3 N = mat3(u_Frame.view) * texture(t_Normal, v_TexCoord).rgb;
  float nn = dot(N, N);
  if (nn < 1e-12) return;
  N *= inversesqrt(nn);
  vec3 P = viewPositionAt(v_TexCoord, depth);
  float pp = dot(P, P);
  if (pp < 1e-12) return;
  vec3 V = -P * inversesqrt(pp);
  vec3 R = reflect(-V, N);
  float stepLength = u_MaxDistance / float(u_MaxSteps);
  vec3 previous = P;
  for (int i = 1; i <= u_MaxSteps; ++i) {
    vec3 current = P + R * stepLength * float(i);
    bool inFront;
    vec2 uv = project(current, inFront);
    if (!inFront || any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return;
    float sceneDepth = texture(t_SceneDepth, uv).r;
    if (sceneDepth >= 1.0) {
      previous = current;
      continue;
    }
    float sceneZ = viewPositionAt(uv, sceneDepth).z;
    float behind = sceneZ - current.z; // > 0: the ray is behind the surface
    // A step may pass a whole surface: accept hits as deep as the step travels in depth.
    if (behind > 0.0 && behind < max(u_Thickness, abs(R.z) * stepLength * 2.0)) {
      vec3 lo = previous, hi = current;
      for (int j = 0; j < 6; ++j) {
        vec3 mid = 0.5 * (lo + hi);
        vec2 midUv = project(mid, inFront);
        float midZ = viewPositionAt(midUv, texture(t_SceneDepth, midUv).r).z;
        if (midZ - mid.z > 0.0) hi = mid; else lo = mid;
      }
      uv = project(hi, inFront);
      vec2 edge = smoothstep(vec2(0.0), vec2(0.1), uv) * (1.0 - smoothstep(vec2(0.9), vec2(1.0), uv));
      float fade = edge.x * edge.y * (1.0 - float(i) / float(u_MaxSteps)) * (1.0 - roughness / 0.6);
      vec4 albedo = texture(t_AlbedoSpecular, v_TexCoord);
      vec3 F0 = computeF0(albedo.rgb, mra.r, albedo.a);
      vec3 F = F_Schlick(F0, max(dot(N, V), MIN_N_DOT_V));
      vec3 color = texture(t_SceneColor, uv).rgb;
      color = (color == color) ? max(color, vec3(0.0)) : vec3(0.0);
      FragColor = vec4(color * F * fade, fade);
      return;
    }
    previous = current;
  }
}
