#version 450 core
// Places the light's point on its cell: the cell's column and row in the layer of its depth.
#include "LPV.glsl"

layout(points) in;
layout(points, max_vertices = 1) out;

in VPL {
  flat ivec3 cell;
  flat vec3 normal;
  flat vec3 flux;
  flat int valid;
} gs_in[];

out flat vec3 g_Normal;
out flat vec3 g_Flux;

void main() {
  if (gs_in[0].valid == 0) return;
  vec2 ndc = (vec2(gs_in[0].cell.xy) + 0.5) / vec2(u_GridSize.xy) * 2.0 - 1.0;
  gl_Position = vec4(ndc, 0.0, 1.0);
  gl_PointSize = 1.0;
  gl_Layer = gs_in[0].cell.z;
  g_Normal = gs_in[0].normal;
  g_Flux = gs_in[0].flux;
  EmitVertex();
  EndPrimitive();
}
