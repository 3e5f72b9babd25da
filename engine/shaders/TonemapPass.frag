#version 450 core
layout(binding = 0) uniform sampler2D t_SceneColor;
uniform uint u_Tonemap; // 0 clamp, 1 ACES, 2 filmic, 3 Reinhard, 4 Uncharted

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

vec3 aces(vec3 x) {
  const float a = 2.51, b = 0.03, c = 2.43, d = 0.59, e = 0.14;
  return clamp((x * (a * x + b)) / (x * (c * x + d) + e), 0.0, 1.0);
}
vec3 filmic(vec3 x) {
  vec3 X = max(vec3(0.0), x - 0.004);
  vec3 result = (X * (6.2 * X + 0.5)) / (X * (6.2 * X + 1.7) + 0.06);
  return pow(result, vec3(2.2)); // the curve includes the display encoding; undo it here
}
vec3 uncharted2Curve(vec3 x) {
  const float A = 0.15, B = 0.50, C = 0.10, D = 0.20, E = 0.02, F = 0.30;
  return ((x * (A * x + C * B) + D * E) / (x * (A * x + B) + D * F)) - E / F;
}
vec3 uncharted2(vec3 color) {
  const float W = 11.2;
  return uncharted2Curve(2.0 * color) / uncharted2Curve(vec3(W));
}

void main() {
  vec3 color = texture(t_SceneColor, v_TexCoord).rgb;
  switch (u_Tonemap) {
  case 1u: color = aces(color); break;
  case 2u: color = filmic(color); break;
  case 3u: color = color / (color + 1.0); break;
  case 4u: color = uncharted2(color); break;
  default: break;
  }
  FragColor = pow(clamp(color, 0.0, 1.0), vec3(1.0 / 2.2));
}
