#version 450 core
// HDR to display: the tone curve TONEMAP_CURVE (0 clamp, 1 ACES, 2 filmic, 3 Reinhard,
// 4 Uncharted; any other value is Clamp), then sRGB encoding (the framebuffer does no sRGB
// conversion). One program per curve: the software renderer would evaluate every case of a
// switch for every pixel. WITH_BLOOM first mixes the bright-colour chain in, as the "Bloom"
// pass does.
#include "Color.glsl"

layout(binding = 0) uniform sampler2D t_SceneColor;
#ifdef WITH_BLOOM
layout(binding = 1) uniform sampler2D t_BrightColor;
uniform float u_Strength = 0.04;
uniform float u_NumLevels = 6.0;
#endif

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

vec3 aces(vec3 x) {
  const float a = 2.51, b = 0.03, c = 2.43, d = 0.59, e = 0.14;
  return (x * (a * x + b)) / (x * (c * x + d) + e);
}
// Hejl and Burgess-Dawson's curve includes a 1/2.2 display encoding; the power undoes it so
// that every curve hands linear values to the sRGB encoding.
vec3 filmic(vec3 x) {
  vec3 X = max(vec3(0.0), x - 0.004);
  vec3 result = (X * (6.2 * X + 0.5)) / (X * (6.2 * X + 1.7) + 0.06);
  return pow(result, vec3(2.2));
}
vec3 uncharted2Curve(vec3 x) {
  const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}
// The curve is shifted to pass through 0 exactly (its formula leaves a rounding residue there).
vec3 uncharted2(vec3 color) {
  const float W = 11.2;
  vec3 zero = uncharted2Curve(vec3(0.0));
  return max(uncharted2Curve(2.0 * color) - zero, vec3(0.0)) / (uncharted2Curve(vec3(W)) - zero);
}

void main() {
  // The HDR colour has the frame's extent: one texel per pixel, no filtering.
  vec3 color = sanitizeColor(texelFetch(t_SceneColor, ivec2(gl_FragCoord.xy), 0).rgb);
#ifdef WITH_BLOOM
  // The chain has half the extent: sampled filtered. Its first level dropped non-finite values.
  vec3 bloom = texture(t_BrightColor, v_TexCoord).rgb / u_NumLevels;
  color = max(mix(color, bloom, clamp(u_Strength, 0.0, 1.0)), vec3(0.0));
#endif
#if TONEMAP_CURVE == 1
  color = aces(color);
#elif TONEMAP_CURVE == 2
  color = filmic(color);
#elif TONEMAP_CURVE == 3
  color = color / (color + 1.0);
#elif TONEMAP_CURVE == 4
  color = uncharted2(color);
#endif
  FragColor = linearToSrgb(clamp(color, 0.0, 1.0));
}
