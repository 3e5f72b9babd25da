#version 450 core
// A unit cube around the origin from the vertex index (36 vertices, no vertex buffer), for
// drawing into cube-map faces; v_Direction is the look-up direction.
uniform mat4 u_ViewProjMatrix;
out vec3 v_Direction;

const vec3 corners[8] = vec3[](vec3(-1, -1, -1), vec3(1, -1, -1), vec3(1, 1, -1), vec3(-1, 1, -1),
                               vec3(-1, -1, 1), vec3(1, -1, 1), vec3(1, 1, 1), vec3(-1, 1, 1));
const int indices[36] = int[](0, 1, 2, 2, 3, 0, 4, 6, 5, 6, 4, 7, 0, 3, 7, 7, 4, 0,
                              1, 5, 6, 6, 2, 1, 0, 4, 5, 5, 1, 0, 3, 2, 6, 6, 7, 3);

void main() {
  v_Direction = corners[indices[gl_VertexID]];
  gl_Position = u_ViewProjMatrix * vec4(v_Direction, 1.0);
}
