#version 450 core
// 3 × 3 tent up-sampling of the smaller level (radius in texture coordinates), added to the
// down-sampled level of this size.
layout(binding = 0) uniform sampler2D t_Input;      // smaller level
layout(binding = 1) uniform sampler2D t_Downsampled; // same size as the output
uniform float u_Radius = 0.005;

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

void main() {
  float x = u_Radius, y = u_Radius;
  vec2 uv = v_TexCoord;
  vec3 sum = texture(t_Input, uv).rgb * 4.0;
  sum += (texture(t_Input, uv + vec2(-x, 0)).rgb + texture(t_Input, uv + vec2(x, 0)).rgb +
          texture(t_Input, uv + vec2(0, y)).rgb + texture(t_Input, uv + vec2(0, -y)).rgb) * 2.0;
  sum += texture(t_Input, uv + vec2(-x, y)).rgb + texture(t_Input, uv + vec2(x, y)).rgb +
         texture(t_Input, uv + vec2(-x, -y)).rgb + texture(t_Input, uv + vec2(x, -y)).rgb;
  FragColor = sum / 16.0 + texture(t_Downsampled, uv).rgb;
}
