#version 450 core
// One direction of a 9-tap Gaussian blur; u_Scale spreads the taps in texels.
layout(binding = 0) uniform sampler2D t_Input;
uniform float u_Scale = 1.0;
uniform bool u_Horizontal;

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

const float weights[5] = float[](0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216);

void main() {
  vec2 texel = 1.0 / vec2(textureSize(t_Input, 0));
  vec2 step = (u_Horizontal ? vec2(texel.x, 0.0) : vec2(0.0, texel.y)) * u_Scale;
  vec4 result = texture(t_Input, v_TexCoord) * weights[0];
  for (int i = 1; i < 5; ++i) {
    result += texture(t_Input, v_TexCoord + step * float(i)) * weights[i];
    result += texture(t_Input, v_TexCoord - step * float(i)) * weights[i];
  }
  FragColor = result;
}
