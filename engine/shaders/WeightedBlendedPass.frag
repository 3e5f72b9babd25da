#version 450 core
// Translucent surfaces, order independent: each fragment adds its premultiplied colour times a
// depth weight to "Accum" and multiplies "Reveal" by (1 - alpha). Lit like opaque surfaces
// (Lighting.glsl). The weight keeps the sum of a few dozen layers inside 16-bit floats.
#include "FrameBlock.glsl"
#include "Material.glsl"
#include "Lighting.glsl"
#include "Color.glsl"

#pragma USER_SAMPLERS

layout(location = 0) out vec4 o_Accum;
layout(location = 1) out float o_Reveal;

#pragma USER_CODE

void main() {
  Material material = defaultMaterial();
  material.opacity = 0.5;
  _executeUserCode(material);
  float alpha = clamp(material.opacity, 0.0, 1.0);
  if (alpha <= 0.0) discard;
  vec3 N = finalNormal(material.normal);
  vec3 color = sanitizeColor(material.emissiveColor);
#if SHADING_MODEL == SHADING_MODEL_LIT
  Surface s = makeSurface(fs_in.worldPosition, N, clamp(material.baseColor, 0.0, 1.0), material.metallic,
                          material.roughness, material.specularWeight, material.ambientOcclusion);
  color += directLighting(s) + ambientLighting(s);
#else
  color += clamp(material.baseColor, 0.0, 1.0);
#endif
  color = sanitizeColor(color);
  // McGuire and Bavoil's depth weight, scaled down for bright colours.
  float z = gl_FragCoord.z;
  float weight = clamp(alpha * max(1e-2, 3e3 * pow(1.0 - z, 3.0)), 1e-2, 3e3);
  weight = min(weight, 1000.0 / max(1.0, max(color.r, max(color.g, color.b))));
  o_Accum = vec4(color * alpha, alpha) * weight;
  o_Reveal = alpha;
}
