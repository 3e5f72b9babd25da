#version 450 core
// Copies an image (scaled to the target); with additive blending it adds it to the target.
layout(binding = 0) uniform sampler2D t_Input;
in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;
void main() { FragColor = texture(t_Input, v_TexCoord); }
