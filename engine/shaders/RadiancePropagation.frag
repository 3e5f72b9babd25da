#version 450 core
// One propagation step: each cell keeps what it holds and gathers, from its six neighbours,
// the radiance they send towards it (a cosine lobe along the direction of travel).
#include "LPV.glsl"

layout(binding = 0) uniform sampler3D t_SH_R;
layout(binding = 1) uniform sampler3D t_SH_G;
layout(binding = 2) uniform sampler3D t_SH_B;

in flat int g_Layer;

layout(location = 0) out vec4 o_R;
layout(location = 1) out vec4 o_G;
layout(location = 2) out vec4 o_B;

const ivec3 offsets[6] = ivec3[](ivec3(1, 0, 0), ivec3(-1, 0, 0), ivec3(0, 1, 0), ivec3(0, -1, 0), ivec3(0, 0, 1), ivec3(0, 0, -1));

void main() {
  ivec3 cell = ivec3(ivec2(gl_FragCoord.xy), g_Layer);
  vec4 r = texelFetch(t_SH_R, cell, 0), g = texelFetch(t_SH_G, cell, 0), b = texelFetch(t_SH_B, cell, 0);
  for (int i = 0; i < 6; ++i) {
    ivec3 neighbour = cell + offsets[i];
    if (!insideGrid(neighbour)) continue;
    vec3 direction = -vec3(offsets[i]); // from the neighbour towards this cell
    vec4 towards = shEvaluate(direction);
    vec4 lobe = shCosineLobe(direction) / 3.14159265 / 6.0;
    r += lobe * max(dot(texelFetch(t_SH_R, neighbour, 0), towards), 0.0);
    g += lobe * max(dot(texelFetch(t_SH_G, neighbour, 0), towards), 0.0);
    b += lobe * max(dot(texelFetch(t_SH_B, neighbour, 0), towards), 0.0);
  }
  o_R = r;
  o_G = g;
  o_B = b;
}
