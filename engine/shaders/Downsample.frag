#version 450 core
// 13-tap down-sampling of the bright-colour chain. The first level (u_MipLevel 0) drops
// non-finite values and weighs each 2 × 2 group by its brightness, so that neither a NaN nor
// a single very bright pixel spreads over the whole image.
#include "Color.glsl"

layout(binding = 0) uniform sampler2D t_Input;
uniform int u_MipLevel = 0;

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

vec3 fetch(vec2 uv) {
  vec3 c = texture(t_Input, uv).rgb;
  return u_MipLevel == 0 ? sanitizeColor(c) : c;
}
vec3 groupAverage(vec3 a, vec3 b, vec3 c, vec3 d) {
  if (u_MipLevel != 0) return (a + b + c + d) * 0.25;
  float wa = 1.0 / (1.0 + luminance(a)), wb = 1.0 / (1.0 + luminance(b));
  float wc = 1.0 / (1.0 + luminance(c)), wd = 1.0 / (1.0 + luminance(d));
  return (a * wa + b * wb + c * wc + d * wd) / (wa + wb + wc + wd);
}

void main() {
  vec2 t = 1.0 / vec2(textureSize(t_Input, 0));
  vec2 uv = v_TexCoord;
  vec3 a = fetch(uv + t * vec2(-2, 2)), b = fetch(uv + t * vec2(0, 2)), c = fetch(uv + t * vec2(2, 2));
  vec3 d = fetch(uv + t * vec2(-2, 0)), e = fetch(uv), f = fetch(uv + t * vec2(2, 0));
  vec3 g = fetch(uv + t * vec2(-2, -2)), h = fetch(uv + t * vec2(0, -2)), i = fetch(uv + t * vec2(2, -2));
  vec3 j = fetch(uv + t * vec2(-1, 1)), k = fetch(uv + t * vec2(1, 1));
  vec3 l = fetch(uv + t * vec2(-1, -1)), m = fetch(uv + t * vec2(1, -1));
  vec3 result = groupAverage(j, k, l, m) * 0.5;
  result += groupAverage(a, b, d, e) * 0.125;
  result += groupAverage(b, c, e, f) * 0.125;
  result += groupAverage(d, e, g, h) * 0.125;
  result += groupAverage(e, f, h, i) * 0.125;
  FragColor = max(result, vec3(0.0));
}
