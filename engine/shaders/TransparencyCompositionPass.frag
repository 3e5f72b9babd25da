#version 450 core
// Puts the translucent layer over the scene colour (blended by the pass: the weighted average
// colour with coverage 1 - reveal). Pixels without translucent fragments are left alone.
#include "Color.glsl"

layout(binding = 0) uniform sampler2D t_Accum;
layout(binding = 1) uniform sampler2D t_Reveal;

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

void main() {
  float reveal = texture(t_Reveal, v_TexCoord).r;
  vec4 accum = texture(t_Accum, v_TexCoord);
  if (reveal >= 1.0 || !(accum.a > 1e-5)) discard;
  vec3 average = sanitizeColor(accum.rgb / accum.a);
  FragColor = vec4(average, clamp(1.0 - reveal, 0.0, 1.0));
}
