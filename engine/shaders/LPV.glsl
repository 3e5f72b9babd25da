// Light propagation volumes: two-band spherical harmonics in a grid over the scene.
#ifndef LPV_GLSL
#define LPV_GLSL

uniform vec3 u_MinCorner;
uniform uvec3 u_GridSize;
uniform float u_CellSize;

const float SH_C0 = 0.282094792;
const float SH_C1 = 0.488602512;
// Coefficients of a clamped cosine lobe around n.
const float SH_COSINE_C0 = 0.886226925;
const float SH_COSINE_C1 = 1.02332671;

vec4 shEvaluate(vec3 n) { return vec4(SH_C0, -SH_C1 * n.y, SH_C1 * n.z, -SH_C1 * n.x); }
vec4 shCosineLobe(vec3 n) { return vec4(SH_COSINE_C0, -SH_COSINE_C1 * n.y, SH_COSINE_C1 * n.z, -SH_COSINE_C1 * n.x); }

ivec3 gridCellOf(vec3 worldPosition) {
  return ivec3(floor((worldPosition - u_MinCorner) / max(u_CellSize, 1e-6)));
}
bool insideGrid(ivec3 cell) {
  return all(greaterThanEqual(cell, ivec3(0))) && all(lessThan(cell, ivec3(u_GridSize)));
}

#endif
