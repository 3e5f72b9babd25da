// The lights buffer (std430), binding 1: a 16-byte header, then 64 bytes per light.
#define LIGHT_DIRECTIONAL 0
#define LIGHT_SPOT 1
#define LIGHT_POINT 2

struct LightRecord {
  vec3 position;
  float range;
  vec4 direction;
  vec3 color;
  float intensity;
  uint kind;
  float innerConeAngle;
  float outerConeAngle;
  float _pad;
};

layout(binding = 1, std430) readonly buffer LightsBuffer {
  uint numLights;
  uint _pad1, _pad2, _pad3;
  LightRecord lights[];
} u_Lights;
