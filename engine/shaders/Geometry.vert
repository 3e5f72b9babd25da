#version 450 core
// The vertex stage of every geometry pass (G-buffer, shadow casters, translucency, wireframe).
// IS_SKINNED blends up to four bones per vertex.

layout(location = 0) in vec3 a_Position;
#ifdef HAS_NORMAL
layout(location = 2) in vec3 a_Normal;
#endif
#ifdef HAS_TEXCOORD0
layout(location = 3) in vec2 a_TexCoord0;
#endif
#ifdef HAS_TANGENTS
layout(location = 5) in vec3 a_Tangent;
layout(location = 6) in vec3 a_Bitangent;
#endif
#ifdef IS_SKINNED
layout(location = 7) in ivec4 a_Joints;
layout(location = 8) in vec4 a_Weights;
#endif

struct Transform {
  mat4 modelMatrix;
  mat3 normalMatrix; // cofactor of the model matrix: zero, never NaN, at zero scale
  mat4 modelViewProjMatrix;
};
uniform Transform u_Transform;

#ifdef IS_SKINNED
// Must match the renderer's bone limit.
#define MAX_BONES 128
#define EMPTY_JOINT 127
struct Bones {
  mat4 bones[MAX_BONES];
};
uniform Bones u_Bones;
#endif

out VertexData {
  vec3 worldPosition;
  vec3 normal;
  vec2 texCoord0;
#ifdef HAS_TANGENTS
  vec3 tangent;
  vec3 bitangent;
#endif
} vs_out;

void main() {
  mat4 skin = mat4(1.0);
#ifdef IS_SKINNED
  // Unused slots (weight 0, joint 127) and joints outside the block are skipped; a vertex
  // without any weight stays in its bind pose.
  mat4 blended = mat4(0.0);
  float total = 0.0;
  for (int i = 0; i < 4; ++i) {
    int joint = a_Joints[i];
    float weight = a_Weights[i];
    if (weight > 0.0 && joint >= 0 && joint < MAX_BONES && joint != EMPTY_JOINT) {
      blended += u_Bones.bones[joint] * weight;
      total += weight;
    }
  }
  if (total > 1e-6) skin = blended / total;
#endif
  vec4 localPosition = skin * vec4(a_Position, 1.0);
  vec4 worldPosition = u_Transform.modelMatrix * localPosition;
  vs_out.worldPosition = worldPosition.xyz;
  mat3 skinNormal = mat3(skin); // bone matrices are rigid or uniformly scaled
#ifdef HAS_NORMAL
  vs_out.normal = u_Transform.normalMatrix * (skinNormal * a_Normal); // normalised per fragment
#else
  vs_out.normal = vec3(0.0);
#endif
#ifdef HAS_TEXCOORD0
  vs_out.texCoord0 = a_TexCoord0;
#else
  vs_out.texCoord0 = vec2(0.0);
#endif
#ifdef HAS_TANGENTS
  mat3 model = mat3(u_Transform.modelMatrix) * skinNormal;
  vs_out.tangent = model * a_Tangent;
  vs_out.bitangent = model * a_Bitangent;
#endif
  gl_Position = u_Transform.modelViewProjMatrix * localPosition;
}
