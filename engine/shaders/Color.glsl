// Colour helpers shared by the passes.
#ifndef COLOR_GLSL
#define COLOR_GLSL

vec3 linearToSrgb(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c * 12.92, 1.055 * pow(c, vec3(1.0 / 2.4)) - 0.055, step(vec3(0.0031308), c));
}
vec3 srgbToLinear(vec3 c) {
  c = clamp(c, 0.0, 1.0);
  return mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), step(vec3(0.04045), c));
}
float luminance(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }

// NaN fails every comparison; infinity is larger than any float.
bool isFiniteValue(float x) { return x == x && abs(x) <= 3.4e38; }
bool isFiniteColor(vec3 c) { return isFiniteValue(c.r) && isFiniteValue(c.g) && isFiniteValue(c.b); }
// Non-finite and negative values become zero.
vec3 sanitizeColor(vec3 c) { return isFiniteColor(c) ? max(c, vec3(0.0)) : vec3(0.0); }

#endif
