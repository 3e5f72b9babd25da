#version 450 core
// Shows one image of the frame by output mode: 0 depth, 1 emissive, 2 base colour, 3 normal,
// 4 metallic, 5 roughness, 6 ambient occlusion, 13 HDR colour, anything else the final colour.
layout(binding = 0) uniform sampler2D t_Input;
uniform uint u_Mode;

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

void main() {
  vec4 source = texture(t_Input, v_TexCoord);
  vec3 color = source.rgb;
  switch (u_Mode) {
  case 0u: color = vec3(pow(source.r, 32.0)); break;
  case 3u: color = source.rgb * 0.5 + 0.5; break;
  case 4u: color = vec3(source.r); break;
  case 5u: color = vec3(source.g); break;
  case 6u: color = vec3(source.b); break;
  case 13u: color = pow(source.rgb / (source.rgb + 1.0), vec3(1.0 / 2.2)); break;
  default: break;
  }
  FragColor = vec4(color, 1.0);
}
