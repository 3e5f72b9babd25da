#version 450 core
// G-buffer layout (see docs/renderer.md):
//   0 "Normal"                RGB16F  world normal
//   1 "Albedo SpecularWeight" RGBA8   base colour (linear), specular weight
//   2 "Emissive"              RGB16F  emitted radiance
//   3 "Metallic Roughness AO" RGBA8   metallic, roughness, ambient occlusion, shading model / 4

#include "Material.glsl"
#include "Color.glsl"

#pragma USER_SAMPLERS

layout(location = 0) out vec3 g_Normal;
layout(location = 1) out vec4 g_AlbedoSpecular;
layout(location = 2) out vec3 g_Emissive;
layout(location = 3) out vec4 g_MetallicRoughnessAO;

#pragma USER_CODE

void main() {
  Material material = defaultMaterial();
  _executeUserCode(material);
#if BLEND_MODE == BLEND_MODE_MASKED
  if (material.opacity < 0.5) discard;
#endif
  g_Normal = finalNormal(material.normal);
  g_AlbedoSpecular = vec4(clamp(material.baseColor, 0.0, 1.0), clamp(material.specularWeight, 0.0, 1.0));
  g_Emissive = sanitizeColor(material.emissiveColor);
  g_MetallicRoughnessAO = vec4(clamp(material.metallic, 0.0, 1.0), clamp(material.roughness, 0.045, 1.0),
                               clamp(material.ambientOcclusion, 0.0, 1.0), float(SHADING_MODEL) / 4.0);
}
