#pragma once

#include "engine/src/renderer/VertexFormat.h"

#include <array>
#include <cstdint>
#include <memory>

namespace ilx {

// GL enum values throughout.
struct DepthStencilState {
    bool depthTest = false;
    bool depthWrite = true;
    std::uint32_t depthCompareOp = 0x0201; // GL_LESS
    bool operator==(const DepthStencilState&) const = default;
};

struct RasterizerState {
    std::uint32_t polygonMode = 0x1B02; // GL_FILL
    std::uint32_t cullMode = 0x0405;    // GL_BACK; 0 = no culling
    std::uint32_t frontFace = 0x0901;   // GL_CCW; GL_CW (0x0900) for mirrored models
    bool depthClamp = false;
    bool scissorTest = false;
    bool operator==(const RasterizerState&) const = default;
};

struct BlendState {
    bool enabled = false;
    std::uint32_t srcColor = 1, dstColor = 0; // GL_ONE, GL_ZERO
    std::uint32_t colorOp = 0x8006;           // GL_FUNC_ADD
    std::uint32_t srcAlpha = 1, dstAlpha = 0;
    std::uint32_t alphaOp = 0x8006;
    bool operator==(const BlendState&) const = default;
};

inline constexpr std::size_t maxColorAttachments = 4;

// The fixed state a draw runs with, plus the program and the vertex layout. Pipelines are
// made (and cached) by the render context.
struct GraphicsPipeline {
    std::uint32_t program = 0;    // GL program name (owned by a ShaderProgram)
    std::uint32_t vertexArray = 0; // from the context's vertex-array cache; the empty one without vertex input
    VertexFormat vertexFormat;
    DepthStencilState depthStencil;
    RasterizerState rasterizer;
    std::array<BlendState, maxColorAttachments> blend{};
    std::uint32_t topology = 0x0004; // GL_TRIANGLES

    bool operator==(const GraphicsPipeline&) const = default;
    std::uint64_t hash() const;
};

} // namespace ilx
