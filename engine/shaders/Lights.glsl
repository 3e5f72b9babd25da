// The lights buffer (std430), binding 1: a 16-byte header, then 64 bytes per light.
#ifndef LIGHTS_GLSL
#define LIGHTS_GLSL

#define LIGHT_DIRECTIONAL 0
#define LIGHT_SPOT 1
#define LIGHT_POINT 2

struct LightRecord {
  vec3 position;
  float range;
  vec4 direction;
  vec3 color;
  float intensity;
  uint kind;
  float innerConeAngle; // half angles, radians
  float outerConeAngle;
  float _pad;
};

layout(binding = 1, std430) readonly buffer LightsBuffer {
  uint numLights;
  uint _pad1, _pad2, _pad3;
  LightRecord lights[];
} u_Lights;

// The count the header claims, never more than the buffer holds.
uint lightCount() { return min(u_Lights.numLights, uint(u_Lights.lights.length())); }

#ifdef LIGHTS_AS_TEXELS
// The same buffer as 16-byte texels (the header, then four per light) on texture unit 14.
// A light index read from a tile's list differs from pixel to pixel as far as the compiler
// knows; the software renderer then reads a storage buffer pixel by pixel and field by field,
// while a texel fetch serves all the pixels it shades at once.
layout(binding = 14) uniform usamplerBuffer t_LightTexels;

LightRecord loadLight(uint index) {
  int first = 1 + int(index) * 4;
  uvec4 positionRange = texelFetch(t_LightTexels, first);
  uvec4 direction = texelFetch(t_LightTexels, first + 1);
  uvec4 colorIntensity = texelFetch(t_LightTexels, first + 2);
  uvec4 kindCone = texelFetch(t_LightTexels, first + 3);
  LightRecord light;
  light.position = uintBitsToFloat(positionRange.xyz);
  light.range = uintBitsToFloat(positionRange.w);
  light.direction = uintBitsToFloat(direction);
  light.color = uintBitsToFloat(colorIntensity.xyz);
  light.intensity = uintBitsToFloat(colorIntensity.w);
  light.kind = kindCone.x;
  light.innerConeAngle = uintBitsToFloat(kindCone.y);
  light.outerConeAngle = uintBitsToFloat(kindCone.z);
  light._pad = 0.0;
  return light;
}
#else
LightRecord loadLight(uint index) { return u_Lights.lights[index]; }
#endif

// Attenuation 1 / (1 + 0.7 d + 1.8 d^2), windowed smoothly to zero at the light's range; the
// tiled culling uses the same range, so no light it drops could have reached a pixel.
float distanceAttenuation(float d, float range) {
  if (d >= range || range <= 0.0) return 0.0;
  float ratio = d / range;
  float window = clamp(1.0 - ratio * ratio * ratio * ratio, 0.0, 1.0);
  return window * window / (1.0 + 0.7 * d + 1.8 * d * d);
}

float spotAttenuation(vec3 L, LightRecord light) {
  vec3 axis = light.direction.xyz;
  float len = length(axis);
  if (len < 1e-6) return 0.0;
  float cosTheta = dot(-L, axis / len);
  float cosOuter = cos(light.outerConeAngle);
  float cosInner = cos(min(light.innerConeAngle, light.outerConeAngle));
  float t = clamp((cosTheta - cosOuter) / max(cosInner - cosOuter, 1e-4), 0.0, 1.0);
  return t * t;
}

#endif
