// Low-discrepancy sequence and GGX importance sampling for the image-based-lighting tables.
#ifndef IBL_SAMPLING_GLSL
#define IBL_SAMPLING_GLSL

const float IBL_PI = 3.14159265359;

float radicalInverse(uint bits) {
  bits = (bits << 16u) | (bits >> 16u);
  bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
  bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
  bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
  bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
  return float(bits) * 2.3283064365386963e-10;
}
vec2 hammersley(uint i, uint n) { return vec2(float(i) / float(n), radicalInverse(i)); }

// A frame around N without a zero cross product.
mat3 tangentFrame(vec3 N) {
  vec3 up = abs(N.z) < 0.999 ? vec3(0.0, 0.0, 1.0) : vec3(1.0, 0.0, 0.0);
  vec3 T = normalize(cross(up, N));
  return mat3(T, cross(N, T), N);
}

// Half vector around N for GGX with a = roughness^2.
vec3 importanceSampleGGX(vec2 xi, vec3 N, float a) {
  float phi = 2.0 * IBL_PI * xi.x;
  float cosTheta = sqrt((1.0 - xi.y) / (1.0 + (a * a - 1.0) * xi.y));
  float sinTheta = sqrt(max(1.0 - cosTheta * cosTheta, 0.0));
  return tangentFrame(N) * vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}

vec3 cosineSampleHemisphere(vec2 xi, vec3 N) {
  float phi = 2.0 * IBL_PI * xi.x;
  float cosTheta = sqrt(1.0 - xi.y);
  float sinTheta = sqrt(xi.y);
  return tangentFrame(N) * vec3(cos(phi) * sinTheta, sin(phi) * sinTheta, cosTheta);
}

#endif
