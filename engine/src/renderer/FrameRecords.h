#pragma once

#include "engine/src/renderer/FrameGraphResource.h"

#include <glm/mat4x4.hpp>

#include <cstdint>

namespace ilx {

// Blackboard records: the resource ids one pass hands to the next.
struct FrameData {
    FrameGraphResource frameBlock = invalidFrameGraphResource;
};
struct LightsData {
    FrameGraphResource lights = invalidFrameGraphResource;
};
struct GBufferData {
    FrameGraphResource depth = invalidFrameGraphResource;
    FrameGraphResource normal = invalidFrameGraphResource;
    FrameGraphResource albedo = invalidFrameGraphResource;
    FrameGraphResource emissive = invalidFrameGraphResource;
    FrameGraphResource metallicRoughnessAO = invalidFrameGraphResource;
};
struct SceneColorData {
    FrameGraphResource hdr = invalidFrameGraphResource;
    FrameGraphResource ldr = invalidFrameGraphResource;
};
struct BRDF {
    FrameGraphResource lut = invalidFrameGraphResource;
};
struct GlobalLightProbeData {
    FrameGraphResource diffuse = invalidFrameGraphResource;
    FrameGraphResource specular = invalidFrameGraphResource;
};
struct ShadowMapData {
    FrameGraphResource shadowMaps = invalidFrameGraphResource; // depth array, one layer per cascade
    FrameGraphResource cascades = invalidFrameGraphResource;   // "CascadeMatrices"
};
struct LightCullingData {
    FrameGraphResource lightIndices = invalidFrameGraphResource;
    FrameGraphResource lightGrid = invalidFrameGraphResource;
    FrameGraphResource debugMap = invalidFrameGraphResource;
};
struct SSAOData {
    FrameGraphResource ssao = invalidFrameGraphResource;
};
struct BrightColorData {
    FrameGraphResource brightColor = invalidFrameGraphResource;
};
struct ReflectiveShadowMapData {
    FrameGraphResource depth = invalidFrameGraphResource;
    FrameGraphResource position = invalidFrameGraphResource;
    FrameGraphResource normal = invalidFrameGraphResource;
    FrameGraphResource flux = invalidFrameGraphResource;
};
struct LightPropagationVolumesData {
    FrameGraphResource r = invalidFrameGraphResource;
    FrameGraphResource g = invalidFrameGraphResource;
    FrameGraphResource b = invalidFrameGraphResource;
};
struct WeightedBlendedData {
    FrameGraphResource accum = invalidFrameGraphResource;
    FrameGraphResource reveal = invalidFrameGraphResource;
};
struct ReflectionsData {
    FrameGraphResource reflections = invalidFrameGraphResource;
};

// The frame block as the shaders read it (std140, 304 bytes).
struct FrameBlock {
    float timeS;
    float deltaTimeS;
    std::uint32_t resolution[2];
    glm::mat4 projection;
    glm::mat4 inversedProjection;
    glm::mat4 view;
    glm::mat4 inversedView;
    float fovDeg;
    float zNear;
    float zFar;
    float padding0;
    std::uint32_t renderFeatures;
    std::uint32_t debugFlags;
    std::uint32_t padding1[2];
};
static_assert(sizeof(FrameBlock) == 304);

inline constexpr int numShadowCascades = 4;

// The cascade block as the shaders read it (std140, "CascadeMatrices", uniform binding 1).
struct CascadeBlock {
    glm::mat4 viewProjection[numShadowCascades]; // world to light clip space
    float splitDepths[numShadowCascades];        // far edge of each cascade, view-space metres
    float texelWorldSize[numShadowCascades];     // metres per shadow-map texel
    float depthPerMeter[numShadowCascades];      // shadow-map depth per metre along the light
    std::uint32_t shadowLightIndex = 0xFFFFFFFFu; // in the lights buffer
    std::uint32_t numCascades = 0;                // 0: no shadows
    std::uint32_t padding[2] = {0, 0};
};
static_assert(sizeof(CascadeBlock) == 320);

} // namespace ilx
