#version 450 core
// One direction of a 9-tap Gaussian blur; u_Scale spreads the taps, rounded to whole texels.
// The input has the target's extent, so the taps are whole texels read unfiltered (clamped at
// the edges as the filtered look-ups were): the software renderer pays four taps for each
// filtered one.
layout(binding = 0) uniform sampler2D t_Input;
uniform float u_Scale = 1.0;
uniform bool u_Horizontal;

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main() {
  ivec2 last = textureSize(t_Input, 0) - 1;
  ivec2 pixel = min(ivec2(gl_FragCoord.xy), last);
  int spread = max(int(round(u_Scale)), 1);
  ivec2 step = u_Horizontal ? ivec2(spread, 0) : ivec2(0, spread);
  vec4 result = texelFetch(t_Input, pixel, 0) * weights[0];
  for (int i = 1; i < 5; ++i) {
    result += texelFetch(t_Input, clamp(pixel + step * i, ivec2(0), last), 0) * weights[i];
    result += texelFetch(t_Input, clamp(pixel - step * i, ivec2(0), last), 0) * weights[i];
  }
  FragColor = result;
}
