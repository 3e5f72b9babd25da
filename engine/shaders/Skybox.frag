#version 450 core
layout(binding = 0) uniform samplerCube t_Skybox;
in vec3 v_Direction;
layout(location = 0) out vec3 FragColor;
void main() {
  float dd = dot(v_Direction, v_Direction);
  vec3 direction = dd > 1e-20 ? v_Direction * inversesqrt(dd) : vec3(0.0, 0.0, -1.0);
  vec3 c = textureLod(t_Skybox, direction, 0.0).rgb;
  FragColor = (c == c) ? max(c, vec3(0.0)) : vec3(0.0);
}
