#version 450 core
// The reflective shadow map: what the shadow light sees, with world position, normal and the
// flux each texel reflects (base colour × the light's colour and intensity).
#include "Material.glsl"
#include "Color.glsl"

#pragma USER_SAMPLERS

uniform vec3 u_LightIntensity;

layout(location = 0) out vec3 o_Position;
layout(location = 1) out vec3 o_Normal;
layout(location = 2) out vec3 o_Flux;

#pragma USER_CODE

void main() {
  Material material = defaultMaterial();
  _executeUserCode(material);
#if BLEND_MODE == BLEND_MODE_MASKED
  if (material.opacity < 0.5) discard;
#endif
  o_Position = fs_in.worldPosition;
  o_Normal = finalNormal(material.normal);
  o_Flux = sanitizeColor(clamp(material.baseColor, 0.0, 1.0) * u_LightIntensity);
}
