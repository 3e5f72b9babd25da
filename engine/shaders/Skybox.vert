#version 450 core
// The sky behind the scene: a full-screen triangle on the far plane whose fragments look up
// the sky along their view direction.
#include "FrameBlock.glsl"

out vec3 v_Direction;

void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2) * 2.0 - 1.0;
  vec4 view = u_Frame.inversedProjection * vec4(p, 1.0, 1.0);
  v_Direction = mat3(u_Frame.inversedView) * (view.xyz / view.w);
  gl_Position = vec4(p, 1.0, 1.0); // depth 1: only where nothing was drawn
}
