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
