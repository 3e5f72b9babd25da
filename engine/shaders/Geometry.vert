#version 450 core

layout(location = 0) in vec3 a_Position;
#ifdef HAS_NORMAL
layout(location = 2) in vec3 a_Normal;
#endif
#ifdef HAS_TEXCOORD0
layout(location = 3) in vec2 a_TexCoord0;
#endif

struct Transform {
  mat4 modelMatrix;
  mat3 normalMatrix;
  mat4 modelViewProjMatrix;
};
uniform Transform u_Transform;

out VertexData {
  vec3 worldPosition;
  vec3 normal;
  vec2 texCoord0;
} vs_out;

void main() {
  vec4 worldPosition = u_Transform.modelMatrix * vec4(a_Position, 1.0);
  vs_out.worldPosition = worldPosition.xyz;
#ifdef HAS_NORMAL
  vs_out.normal = normalize(u_Transform.normalMatrix * a_Normal);
#else
  vs_out.normal = vec3(0.0, 1.0, 0.0);
#endif
#ifdef HAS_TEXCOORD0
  vs_out.texCoord0 = a_TexCoord0;
#else
  vs_out.texCoord0 = vec2(0.0);
#endif
  gl_Position = u_Transform.modelViewProjMatrix * vec4(a_Position, 1.0);
}
