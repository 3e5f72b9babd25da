// Darkening towards the image's corners, applied by the final composition to the final image.
#ifndef VIGNETTE_GLSL
#define VIGNETTE_GLSL

uniform float u_VignetteStrength = 0.35;
uniform float u_VignetteRadius = 0.75;

// The factor at texture coordinate `uv` (0..1 over the frame): 1 in the middle.
float vignetteFactor(vec2 uv) {
  vec2 centered = uv - 0.5;
  float d = length(centered) / 0.70710678;
  return 1.0 - u_VignetteStrength * smoothstep(u_VignetteRadius * 0.5, 1.0, d);
}

#endif
