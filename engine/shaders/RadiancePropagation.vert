#version 450 core
// One full-screen triangle per grid layer (instanced); the geometry stage picks the layer.
out flat int v_Layer;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_Layer = gl_InstanceID;
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
