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

} // namespace ilx
