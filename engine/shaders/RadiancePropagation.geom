#version 450 core
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in flat int v_Layer[];
out flat int g_Layer;
void main() {
  for (int i = 0; i < 3; ++i) {
    gl_Position = gl_in[i].gl_Position;
    gl_Layer = v_Layer[0];
    g_Layer = v_Layer[0];
    EmitVertex();
  }
  EndPrimitive();
}
