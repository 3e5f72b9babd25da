#version 450 core
// FXAA as a pass of its own (FXAA.glsl): used when something is drawn over the anti-aliased
// image before the final composition.
layout(binding = 0) uniform sampler2D t_Input;

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

#include "FXAA.glsl"

void main() { FragColor = fxaa(); }
