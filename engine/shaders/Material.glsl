// What a material's user code fills in the geometry passes.
#ifndef MATERIAL_GLSL
#define MATERIAL_GLSL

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
  float specularWeight; // dielectric F0 = 0.08 × specular weight; 0.5 gives 4 %
  vec3 emissiveColor;
};

in VertexData {
  vec3 worldPosition;
  vec3 normal;
  vec2 texCoord0;
#ifdef HAS_TANGENTS
  vec3 tangent;
  vec3 bitangent;
#endif
} fs_in;

vec2 getTexCoord0() { return fs_in.texCoord0; }

// The face normal from screen derivatives of the position, towards the eye.
vec3 derivativeNormal() {
  vec3 n = cross(dFdx(fs_in.worldPosition), dFdy(fs_in.worldPosition));
  float nn = dot(n, n);
  return nn > 1e-24 ? n * inversesqrt(nn) : vec3(0.0, 1.0, 0.0);
}

// The interpolated vertex normal, turned to the side being drawn; without vertex normals
// (or where they vanish, e.g. a model scaled to zero) the face normal.
vec3 surfaceNormal() {
#ifdef HAS_NORMAL
  vec3 n = fs_in.normal;
  float nn = dot(n, n);
  if (nn > 1e-12) {
    n *= inversesqrt(nn);
    return gl_FrontFacing ? n : -n;
  }
#endif
  return derivativeNormal();
}

// A tangent-space normal to world space through the mesh's tangent frame. Meshes without
// tangents keep the surface normal: a normal map cannot be placed without them.
vec3 tangentToWorld(vec3 tangentNormal) {
  vec3 N = surfaceNormal();
#ifdef HAS_TANGENTS
  vec3 T = fs_in.tangent - N * dot(N, fs_in.tangent);
  vec3 B = fs_in.bitangent;
  float tt = dot(T, T), bb = dot(B, B);
  if (tt < 1e-12 || bb < 1e-12) return N;
  T *= inversesqrt(tt);
  B *= inversesqrt(bb);
  if (!gl_FrontFacing) { T = -T; B = -B; }
  vec3 n = mat3(T, B, N) * tangentNormal;
  float nn = dot(n, n);
  return nn > 1e-12 ? n * inversesqrt(nn) : N;
#else
  return N;
#endif
}

Material defaultMaterial() {
  Material m;
  m.baseColor = vec3(0.8);
  m.opacity = 1.0;
  m.normal = surfaceNormal();
  m.metallic = 0.0;
  m.roughness = 0.6;
  m.ambientOcclusion = 1.0;
  m.specularWeight = 0.5;
  m.emissiveColor = vec3(0.0);
  return m;
}

// The user code's normal, unit, or the surface normal where it is zero or not finite.
vec3 finalNormal(vec3 n) {
  float nn = dot(n, n);
  return (nn > 1e-12 && nn < 1e30) ? n * inversesqrt(nn) : surfaceNormal();
}

#endif
