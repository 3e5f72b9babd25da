// Fast approximate anti-aliasing on the display-encoded image: finds edges by luma contrast,
// walks along them and blends across by the distance to the edge's end. The includer declares
// `t_Input` (the image, the frame's extent) and `v_TexCoord`; FXAA.frag runs it as a pass, the
// final composition on its way to the screen.
#ifndef FXAA_GLSL
#define FXAA_GLSL

#include "Color.glsl"

const float EDGE_THRESHOLD_MIN = 0.0312;
const float EDGE_THRESHOLD_MAX = 0.125;
// A uniform, not a constant: a constant count lets the compiler unroll the search into
// straight code that every pixel runs in full on a software renderer; a real loop stops as
// soon as the edge pixels it carries have found their ends.
uniform int u_SearchSteps = 8;
const float SUBPIXEL_QUALITY = 0.75;

float lumaAt(vec2 uv) { return luminance(texture(t_Input, uv).rgb); }
// The pixel's neighbours: whole texels, fetched without filtering.
float lumaAt(ivec2 pixel) { return luminance(texelFetch(t_Input, pixel, 0).rgb); }

// The anti-aliased colour of the pixel under gl_FragCoord.
vec3 fxaa() {
  vec2 texel = 1.0 / vec2(textureSize(t_Input, 0));
  vec2 uv = v_TexCoord;
  // The input has the frame's extent (clamped at its edges as the filtered look-ups are).
  ivec2 pixel = ivec2(gl_FragCoord.xy);
  ivec2 last = textureSize(t_Input, 0) - 1;
  ivec2 left = ivec2(max(pixel.x - 1, 0), pixel.y), right = ivec2(min(pixel.x + 1, last.x), pixel.y);
  ivec2 down = ivec2(pixel.x, max(pixel.y - 1, 0)), up = ivec2(pixel.x, min(pixel.y + 1, last.y));
  vec3 center = texelFetch(t_Input, pixel, 0).rgb;
  float lumaCenter = luminance(center);
  float lumaDown = lumaAt(down), lumaUp = lumaAt(up);
  float lumaLeft = lumaAt(left), lumaRight = lumaAt(right);
  float lumaMin = min(lumaCenter, min(min(lumaDown, lumaUp), min(lumaLeft, lumaRight)));
  float lumaMax = max(lumaCenter, max(max(lumaDown, lumaUp), max(lumaLeft, lumaRight)));
  float range = lumaMax - lumaMin;
  if (range < max(EDGE_THRESHOLD_MIN, lumaMax * EDGE_THRESHOLD_MAX)) return center;
  float lumaDownLeft = lumaAt(ivec2(left.x, down.y)), lumaUpRight = lumaAt(ivec2(right.x, up.y));
  float lumaUpLeft = lumaAt(ivec2(left.x, up.y)), lumaDownRight = lumaAt(ivec2(right.x, down.y));
  float lumaDownUp = lumaDown + lumaUp, lumaLeftRight = lumaLeft + lumaRight;
  float lumaLeftCorners = lumaDownLeft + lumaUpLeft, lumaDownCorners = lumaDownLeft + lumaDownRight;
  float lumaRightCorners = lumaDownRight + lumaUpRight, lumaUpCorners = lumaUpRight + lumaUpLeft;
  float edgeHorizontal = abs(-2.0 * lumaLeft + lumaLeftCorners) + abs(-2.0 * lumaCenter + lumaDownUp) * 2.0 +
                         abs(-2.0 * lumaRight + lumaRightCorners);
  float edgeVertical = abs(-2.0 * lumaUp + lumaUpCorners) + abs(-2.0 * lumaCenter + lumaLeftRight) * 2.0 +
                       abs(-2.0 * lumaDown + lumaDownCorners);
  bool isHorizontal = edgeHorizontal >= edgeVertical;
  float luma1 = isHorizontal ? lumaDown : lumaLeft;
  float luma2 = isHorizontal ? lumaUp : lumaRight;
  float gradient1 = luma1 - lumaCenter, gradient2 = luma2 - lumaCenter;
  bool is1Steepest = abs(gradient1) >= abs(gradient2);
  float gradientScaled = 0.25 * max(abs(gradient1), abs(gradient2));
  float stepLength = isHorizontal ? texel.y : texel.x;
  float lumaLocalAverage;
  if (is1Steepest) {
    stepLength = -stepLength;
    lumaLocalAverage = 0.5 * (luma1 + lumaCenter);
  } else {
    lumaLocalAverage = 0.5 * (luma2 + lumaCenter);
  }
  vec2 currentUv = uv;
  if (isHorizontal) currentUv.y += stepLength * 0.5; else currentUv.x += stepLength * 0.5;
  vec2 offset = isHorizontal ? vec2(texel.x, 0.0) : vec2(0.0, texel.y);
  vec2 uv1 = currentUv - offset, uv2 = currentUv + offset;
  float lumaEnd1 = lumaAt(uv1) - lumaLocalAverage, lumaEnd2 = lumaAt(uv2) - lumaLocalAverage;
  bool reached1 = abs(lumaEnd1) >= gradientScaled, reached2 = abs(lumaEnd2) >= gradientScaled;
  for (int i = 0; i < u_SearchSteps && !(reached1 && reached2); ++i) {
    float stride = i < 3 ? 1.0 : 2.0;
    if (!reached1) {
      uv1 -= offset * stride;
      lumaEnd1 = lumaAt(uv1) - lumaLocalAverage;
      reached1 = abs(lumaEnd1) >= gradientScaled;
    }
    if (!reached2) {
      uv2 += offset * stride;
      lumaEnd2 = lumaAt(uv2) - lumaLocalAverage;
      reached2 = abs(lumaEnd2) >= gradientScaled;
    }
  }
  float distance1 = isHorizontal ? (uv.x - uv1.x) : (uv.y - uv1.y);
  float distance2 = isHorizontal ? (uv2.x - uv.x) : (uv2.y - uv.y);
  bool isDirection1 = distance1 < distance2;
  float distanceFinal = min(distance1, distance2);
  float edgeThickness = max(distance1 + distance2, 1e-6);
  float pixelOffset = -distanceFinal / edgeThickness + 0.5;
  bool isLumaCenterSmaller = lumaCenter < lumaLocalAverage;
  bool correctVariation = ((isDirection1 ? lumaEnd1 : lumaEnd2) < 0.0) != isLumaCenterSmaller;
  float finalOffset = correctVariation ? pixelOffset : 0.0;
  float lumaAverage = (1.0 / 12.0) * (2.0 * (lumaDownUp + lumaLeftRight) + lumaLeftCorners + lumaRightCorners);
  float subPixelOffset1 = clamp(abs(lumaAverage - lumaCenter) / range, 0.0, 1.0);
  float subPixelOffset2 = (-2.0 * subPixelOffset1 + 3.0) * subPixelOffset1 * subPixelOffset1;
  float subPixelOffsetFinal = subPixelOffset2 * subPixelOffset2 * SUBPIXEL_QUALITY;
  finalOffset = max(finalOffset, subPixelOffsetFinal);
  vec2 finalUv = uv;
  if (isHorizontal) finalUv.y += finalOffset * stepLength; else finalUv.x += finalOffset * stepLength;
  return texture(t_Input, finalUv).rgb;
}

#endif
