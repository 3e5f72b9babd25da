#version 450 core
// Shows one image of the frame by output mode: 0 depth, 1 emissive, 2 base colour, 3 normal,
// 4 metallic, 5 roughness, 6 ambient occlusion, 7 SSAO, 8 bright colour, 9 reflections,
// 10 accum, 11 reveal, 12 light heat map, 13 HDR colour, 14 (and anything else) the final
// colour, which is already display-encoded.
#include "Color.glsl"

layout(binding = 0) uniform sampler2D t_Input;
uniform uint u_Mode;

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

// The encodings of the modes: as is, sRGB, or Reinhard then sRGB. Each runs once at the end,
// not in every case: the software renderer evaluates every case of the switch for each pixel.
const uint AS_IS = 0u;
const uint SRGB = 1u;
const uint HDR = 2u;

void main() {
  vec4 source = texture(t_Input, v_TexCoord);
  vec3 color = source.rgb;
  uint encoding = AS_IS;
  switch (u_Mode) {
  case 0u: color = vec3(pow(clamp(source.r, 0.0, 1.0), 32.0)); break;
  case 1u: encoding = HDR; break;
  case 2u: encoding = SRGB; break;
  case 3u: color = source.rgb * 0.5 + 0.5; break;
  case 4u: color = vec3(source.r); break;
  case 5u: color = vec3(source.g); break;
  case 6u: color = vec3(source.b); break;
  case 7u: color = vec3(source.r); break;
  case 8u: encoding = HDR; break;
  case 9u: encoding = HDR; break;
  case 10u: color = source.rgb / max(source.a, 1e-5); encoding = HDR; break;
  case 11u: color = vec3(source.r); break;
  case 12u: color = source.rgb; break;
  case 13u: encoding = HDR; break;
  default: break;
  }
  if (encoding == HDR) {
    color = sanitizeColor(color);
    color = color / (color + 1.0);
  }
  if (encoding != AS_IS) color = linearToSrgb(color);
  FragColor = vec4(clamp(color, 0.0, 1.0), 1.0);
}
