// The per-frame uniform block (304 bytes, std140), binding 0.
layout(binding = 0, std140) uniform FrameBlock {
  float time;      // seconds
  float deltaTime; // seconds
  uvec2 resolution;
  mat4 projection;
  mat4 inversedProjection;
  mat4 view;
  mat4 inversedView;
  float fovDeg;
  float zNear;
  float zFar;
  float _pad0;
  uint renderFeatures;
  uint debugFlags;
} u_Frame;
