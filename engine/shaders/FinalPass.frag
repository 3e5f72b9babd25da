#version 450 core
// Shows one image of the frame by output mode (OUTPUT_MODE): 0 depth, 1 emissive, 2 base
// colour, 3 normal, 4 metallic, 5 roughness, 6 ambient occlusion, 7 SSAO, 8 bright colour,
// 9 reflections, 10 accum, 11 reveal, 12 light heat map, 13 HDR colour, 14 the final colour,
// which is already display-encoded (any other value is 14). One program per mode: the software
// renderer would evaluate every case of a switch for each pixel.
// The final colour has the frame's extent and is read texel by texel; on its way out it may be
// anti-aliased (WITH_FXAA) and darkened towards the corners (WITH_VIGNETTE), which saves each
// a full-screen pass and an image of its own.
#include "Color.glsl"

layout(binding = 0) uniform sampler2D t_Input;

in vec2 v_TexCoord;
layout(location = 0) out vec4 FragColor;

#ifndef OUTPUT_MODE
#define OUTPUT_MODE 14
#endif
#if OUTPUT_MODE < 0 || OUTPUT_MODE > 13
#define FINAL_IMAGE 1
#endif

#ifdef WITH_FXAA
#include "FXAA.glsl"
#endif
#ifdef WITH_VIGNETTE
#include "Vignette.glsl"
#endif

// The encodings of the modes: as is, sRGB, or Reinhard then sRGB.
#if OUTPUT_MODE == 1 || OUTPUT_MODE == 8 || OUTPUT_MODE == 9 || OUTPUT_MODE == 10 || OUTPUT_MODE == 13
#define ENCODE_HDR 1
#elif OUTPUT_MODE == 2
#define ENCODE_SRGB 1
#endif

void main() {
#ifdef FINAL_IMAGE
#ifdef WITH_FXAA
  vec3 color = fxaa();
#else
  vec3 color = texelFetch(t_Input, ivec2(gl_FragCoord.xy), 0).rgb;
#endif
#ifdef WITH_VIGNETTE
  color *= vignetteFactor(v_TexCoord);
#endif
#else
  vec4 source = texture(t_Input, v_TexCoord);
  vec3 color = source.rgb;
#if OUTPUT_MODE == 0
  color = vec3(pow(clamp(source.r, 0.0, 1.0), 32.0));
#elif OUTPUT_MODE == 3
  color = source.rgb * 0.5 + 0.5;
#elif OUTPUT_MODE == 4 || OUTPUT_MODE == 7 || OUTPUT_MODE == 11
  color = vec3(source.r);
#elif OUTPUT_MODE == 5
  color = vec3(source.g);
#elif OUTPUT_MODE == 6
  color = vec3(source.b);
#elif OUTPUT_MODE == 10
  color = source.rgb / max(source.a, 1e-5);
#endif
#ifdef ENCODE_HDR
  color = sanitizeColor(color);
  color = linearToSrgb(color / (color + 1.0));
#elif defined(ENCODE_SRGB)
  color = linearToSrgb(color);
#endif
#endif
  FragColor = vec4(clamp(color, 0.0, 1.0), 1.0);
}
