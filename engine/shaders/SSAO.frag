#version 450 core
// Ambient occlusion from the depth buffer: KERNEL_SIZE samples in the normal's hemisphere,
// turned by a 4 × 4 noise tile, at half the frame's resolution. 1 where nothing occludes (and on
// the background). The full-extent depth and normals are read unfiltered (texelFetch): filtering
// depth across an edge makes up positions that are on no surface, and costs the software
// renderer four taps where one serves.
#include "FrameBlock.glsl"

layout(binding = 0) uniform sampler2D t_SceneDepth;
layout(binding = 1) uniform sampler2D t_Normal;
layout(binding = 2) uniform sampler2D t_Noise;

uniform vec3 u_Kernel[KERNEL_SIZE];
uniform float u_Radius = 0.5; // metres
uniform float u_Bias = 0.025; // metres
uniform float u_Power = 1.5;

in vec2 v_TexCoord;
layout(location = 0) out float FragColor;

vec3 viewPositionFromDepth(vec2 uv, float depth) {
  vec4 clip = vec4(vec3(uv, depth) * 2.0 - 1.0, 1.0);
  vec4 view = u_Frame.inversedProjection * clip;
  return view.xyz / view.w;
}
// Only the view-space depth of a window depth (a perspective projection): what each sample
// compares, without the whole inverse projection.
float viewZFromDepth(float depth) {
  float ndcZ = depth * 2.0 - 1.0;
  return -u_Frame.projection[3][2] / (ndcZ + u_Frame.projection[2][2]);
}

ivec2 fullPixel(vec2 uv, ivec2 size) { return clamp(ivec2(uv * vec2(size)), ivec2(0), size - 1); }

void main() {
  ivec2 fullSize = textureSize(t_SceneDepth, 0);
  ivec2 centre = fullPixel(v_TexCoord, fullSize);
  float depth = texelFetch(t_SceneDepth, centre, 0).r;
  if (depth >= 1.0) {
    FragColor = 1.0;
    return;
  }
  // The position of the texel whose depth was read (not of this pixel's centre, half a
  // full-extent texel away: at grazing angles that offset alone puts P under the surface).
  vec3 P = viewPositionFromDepth((vec2(centre) + 0.5) / vec2(fullSize), depth);
  vec3 N = mat3(u_Frame.view) * texelFetch(t_Normal, centre, 0).rgb;
  float nn = dot(N, N);
  if (nn < 1e-12) {
    FragColor = 1.0;
    return;
  }
  N *= inversesqrt(nn);
  vec3 random = texelFetch(t_Noise, ivec2(gl_FragCoord.xy) % 4, 0).xyz * 2.0 - 1.0;
  vec3 T = random - N * dot(random, N);
  if (dot(T, T) < 1e-6) T = abs(N.x) < 0.9 ? cross(N, vec3(1, 0, 0)) : cross(N, vec3(0, 1, 0));
  T = normalize(T);
  mat3 TBN = mat3(T, cross(N, T), N);

  float occlusion = 0.0;
  for (int i = 0; i < KERNEL_SIZE; ++i) {
    vec3 samplePosition = P + TBN * u_Kernel[i] * u_Radius;
    vec4 offset = u_Frame.projection * vec4(samplePosition, 1.0);
    if (offset.w <= 1e-6) continue;
    vec2 uv = offset.xy / offset.w * 0.5 + 0.5;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) continue;
    ivec2 texel = fullPixel(uv, fullSize);
    float sceneDepth = texelFetch(t_SceneDepth, texel, 0).r;
    if (sceneDepth >= 1.0) continue;
    float sceneZ = viewZFromDepth(sceneDepth);
    float rangeCheck = smoothstep(0.0, 1.0, u_Radius / max(abs(P.z - sceneZ), 1e-4));
    occlusion += (sceneZ >= samplePosition.z + u_Bias ? 1.0 : 0.0) * rangeCheck;
  }
  FragColor = pow(clamp(1.0 - occlusion / float(KERNEL_SIZE), 0.0, 1.0), u_Power);
}
