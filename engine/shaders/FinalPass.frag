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

vec3 displayHdr(vec3 c) {
  c = sanitizeColor(c);
  return linearToSrgb(c / (c + 1.0));
}

void main() {
  vec4 source = texture(t_Input, v_TexCoord);
  vec3 color = source.rgb;
  switch (u_Mode) {
  case 0u: color = vec3(pow(clamp(source.r, 0.0, 1.0), 32.0)); break;
  case 1u: color = displayHdr(source.rgb); break;
  case 2u: color = linearToSrgb(source.rgb); break;
  case 3u: color = source.rgb * 0.5 + 0.5; break;
  case 4u: color = vec3(source.r); break;
  case 5u: color = vec3(source.g); break;
  case 6u: color = vec3(source.b); break;
  case 7u: color = vec3(source.r); break;
  case 8u: color = displayHdr(source.rgb); break;
  case 9u: color = displayHdr(source.rgb); break;
  case 10u: color = displayHdr(source.rgb / max(source.a, 1e-5)); break;
  case 11u: color = vec3(source.r); break;
  case 12u: color = source.rgb; break;
  case 13u: color = displayHdr(source.rgb); break;
  default: break;
  }
  FragColor = vec4(clamp(color, 0.0, 1.0), 1.0);
}
