#version 450 core
// The virtual point lights of the reflective shadow map as points over the image.
#include "LPV.glsl"

layout(binding = 0) uniform sampler2D t_RSM_Position;
layout(binding = 2) uniform sampler2D t_RSM_Flux;
uniform uint u_RSMResolution;
uniform mat4 u_VP;

out vec3 v_Flux;

void main() {
  uint resolution = max(u_RSMResolution, 1u);
  ivec2 size = textureSize(t_RSM_Position, 0);
  ivec2 sampleIndex = ivec2(gl_VertexID % int(resolution), gl_VertexID / int(resolution));
  ivec2 texel = ivec2((vec2(sampleIndex) + 0.5) / float(resolution) * vec2(size));
  v_Flux = texelFetch(t_RSM_Flux, texel, 0).rgb;
  gl_Position = u_VP * vec4(texelFetch(t_RSM_Position, texel, 0).xyz, 1.0);
  gl_PointSize = 2.0;
}
