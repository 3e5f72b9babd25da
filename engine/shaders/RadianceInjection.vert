#version 450 core
// One virtual point light per sample of the reflective shadow map (u_RSMResolution² samples
// spread over it), sent to its grid cell.
#include "LPV.glsl"

layout(binding = 0) uniform sampler2D t_RSM_Position;
layout(binding = 1) uniform sampler2D t_RSM_Normal;
layout(binding = 2) uniform sampler2D t_RSM_Flux;
uniform uint u_RSMResolution;
uniform float u_VPLArea; // square metres of the light's view per sample

out VPL {
  flat ivec3 cell;
  flat vec3 normal;
  flat vec3 flux;
  flat int valid;
} vs_out;

void main() {
  uint resolution = max(u_RSMResolution, 1u);
  ivec2 size = textureSize(t_RSM_Position, 0);
  ivec2 sampleIndex = ivec2(gl_VertexID % int(resolution), gl_VertexID / int(resolution));
  ivec2 texel = ivec2((vec2(sampleIndex) + 0.5) / float(resolution) * vec2(size));
  vec3 position = texelFetch(t_RSM_Position, texel, 0).xyz;
  vec3 normal = texelFetch(t_RSM_Normal, texel, 0).xyz;
  vec3 flux = texelFetch(t_RSM_Flux, texel, 0).rgb;
  float nn = dot(normal, normal);
  // Offset half a cell along the normal so that a surface lights the cell in front of it.
  vec3 n = nn > 1e-12 ? normal * inversesqrt(nn) : vec3(0.0);
  vs_out.cell = gridCellOf(position + n * 0.5 * u_CellSize);
  vs_out.normal = n;
  // Reflected flux of the map area a sample stands for, as intensity per cell face.
  vs_out.flux = flux * u_VPLArea / max(u_CellSize * u_CellSize, 1e-8);
  vs_out.valid = (nn > 1e-12 && insideGrid(vs_out.cell) && dot(flux, flux) > 0.0) ? 1 : 0;
  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);
}
