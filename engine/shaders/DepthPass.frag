#version 450 core
// Shadow casters: depth only; masked materials cut their holes here too.
#include "Material.glsl"

#pragma USER_SAMPLERS

#pragma USER_CODE

void main() {
#if BLEND_MODE == BLEND_MODE_MASKED
  Material material = defaultMaterial();
  _executeUserCode(material);
  if (material.opacity < 0.5) discard;
#endif
}
