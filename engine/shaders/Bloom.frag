#version 450 core
// Mixes the bright-colour chain (the sum of NUM_LEVELS levels, averaged) into the scene.
layout(binding = 0) uniform sampler2D t_SceneColor;
layout(binding = 1) uniform sampler2D t_BrightColor;
uniform float u_Strength = 0.04;
uniform float u_NumLevels = 6.0;

in vec2 v_TexCoord;
layout(location = 0) out vec3 FragColor;

void main() {
  vec3 scene = texture(t_SceneColor, v_TexCoord).rgb;
  vec3 bloom = texture(t_BrightColor, v_TexCoord).rgb / u_NumLevels;
  FragColor = max(mix(scene, bloom, clamp(u_Strength, 0.0, 1.0)), vec3(0.0));
}
