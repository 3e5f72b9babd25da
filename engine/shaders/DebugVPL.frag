#version 450 core
in vec3 g_Flux;
layout(location = 0) out vec4 FragColor;
void main() {
  float m = max(g_Flux.r, max(g_Flux.g, g_Flux.b));
  FragColor = vec4(m > 0.0 ? g_Flux / m : vec3(0.0), 1.0);
}
