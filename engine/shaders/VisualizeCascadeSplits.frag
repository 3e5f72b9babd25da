#version 450 core
// Tints each pixel by the shadow cascade its surface falls in (blended over the image).
#include "FrameBlock.glsl"
#include "Shadows.glsl"

layout(binding = 0) uniform sampler2D t_SceneDepth;
in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

const vec3 colors[4] = vec3[](vec3(1.0, 0.2, 0.2), vec3(0.2, 1.0, 0.2), vec3(0.2, 0.4, 1.0), vec3(1.0, 1.0, 0.2));

void main() {
  float depth = texture(t_SceneDepth, v_TexCoord).r;
  if (depth >= 1.0) discard;
  vec4 view = u_Frame.inversedProjection * vec4(vec3(v_TexCoord, depth) * 2.0 - 1.0, 1.0);
  float viewDepth = -view.z / view.w;
  int cascade = cascadeIndexFor(viewDepth);
  if (cascade >= NUM_CASCADES) discard;
  FragColor = vec4(colors[cascade], 0.25);
}
