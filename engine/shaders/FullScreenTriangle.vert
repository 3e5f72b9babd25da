#version 450 core
out vec2 v_TexCoord;
void main() {
  // One triangle covering the screen: (-1,-1), (3,-1), (-1,3).
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  v_TexCoord = p;
#ifdef AT_FAR_PLANE
  // At depth 1: a GREATER depth test against the scene's depth then passes only where
  // something was drawn, and the rasteriser skips the rest before shading.
  gl_Position = vec4(p * 2.0 - 1.0, 1.0, 1.0);
#else
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
#endif
}
