#version 450 core
// A virtual point light's reflected flux as a cosine lobe around its normal, per colour
// channel (added up by blending).
#include "LPV.glsl"

in flat vec3 g_Normal;
in flat vec3 g_Flux;

layout(location = 0) out vec4 o_R;
layout(location = 1) out vec4 o_G;
layout(location = 2) out vec4 o_B;

void main() {
  vec4 lobe = shCosineLobe(g_Normal) / 3.14159265;
  o_R = lobe * g_Flux.r;
  o_G = lobe * g_Flux.g;
  o_B = lobe * g_Flux.b;
}
