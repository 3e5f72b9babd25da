// What a material's user code fills in the geometry passes.
#define SHADING_MODEL_UNLIT 0
#define SHADING_MODEL_LIT 1
#define BLEND_MODE_OPAQUE 0
#define BLEND_MODE_MASKED 1
#define BLEND_MODE_TRANSPARENT 2

struct Material {
  vec3 baseColor; // linear
  float opacity;
  vec3 normal;    // world space, unit
  float metallic;
  float roughness;
  float ambientOcclusion;
  float specularWeight;
  vec3 emissiveColor;
};

in VertexData {
  vec3 worldPosition;
  vec3 normal;
  vec2 texCoord0;
} fs_in;

vec2 getTexCoord0() { return fs_in.texCoord0; }

// A tangent-space normal to world space, with the tangent frame from screen derivatives.
vec3 tangentToWorld(vec3 tangentNormal) {
  vec3 q1 = dFdx(fs_in.worldPosition);
  vec3 q2 = dFdy(fs_in.worldPosition);
  vec2 st1 = dFdx(fs_in.texCoord0);
  vec2 st2 = dFdy(fs_in.texCoord0);
  vec3 N = normalize(fs_in.normal);
  vec3 T = q1 * st2.t - q2 * st1.t;
  if (dot(T, T) < 1e-12) return N;
  T = normalize(T);
  vec3 B = -normalize(cross(N, T));
  return normalize(mat3(T, B, N) * tangentNormal);
}

Material defaultMaterial() {
  Material m;
  m.baseColor = vec3(0.8);
  m.opacity = 1.0;
  m.normal = normalize(gl_FrontFacing ? fs_in.normal : -fs_in.normal);
  m.metallic = 0.0;
  m.roughness = 0.6;
  m.ambientOcclusion = 1.0;
  m.specularWeight = 1.0;
  m.emissiveColor = vec3(0.0);
  return m;
}
