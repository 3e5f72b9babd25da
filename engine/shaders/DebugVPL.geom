#version 450 core
// Drops the points that carry no light (background of the reflective shadow map).
layout(points) in;
layout(points, max_vertices = 1) out;
in vec3 v_Flux[];
out vec3 g_Flux;
void main() {
  if (dot(v_Flux[0], v_Flux[0]) <= 0.0 || gl_in[0].gl_Position.w <= 0.0) return;
  gl_Position = gl_in[0].gl_Position;
  gl_PointSize = 2.0;
  g_Flux = v_Flux[0];
  EmitVertex();
  EndPrimitive();
}
