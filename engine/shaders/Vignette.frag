#version 450 core
// Darkens the image towards its corners.
layout(binding = 0) uniform sampler2D t_Input;
uniform float u_Strength = 0.35;
uniform float u_Radius = 0.75;
in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;
void main() {
  vec3 color = texture(t_Input, v_TexCoord).rgb;
  vec2 centered = v_TexCoord - 0.5;
  float d = length(centered) / 0.70710678;
  float vignette = 1.0 - u_Strength * smoothstep(u_Radius * 0.5, 1.0, d);
  FragColor = color * vignette;
}
