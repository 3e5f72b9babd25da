#pragma once

#include "engine/src/renderer/Buffer.h"
#include "engine/src/renderer/GraphicsPipeline.h"
#include "engine/src/renderer/PixelFormat.h"
#include "engine/src/renderer/ShaderProgram.h"
#include "engine/src/renderer/Texture.h"
#include "engine/src/renderer/VertexFormat.h"

#include <glm/vec4.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ilx {

struct Rect2D {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Rect2D&) const = default;
};

// One attachment of a render target: a texture's mip level, and for layered textures a layer
// (a cube face is layer face + 6 × array layer).
struct AttachmentInfo {
    Texture* image = nullptr; // not owned
    std::uint32_t mipLevel = 0;
    std::optional<std::uint32_t> layer = std::nullopt;
    std::optional<glm::vec4> clearColor = std::nullopt; // colour attachments
    std::optional<float> clearDepth = std::nullopt;     // the depth attachment
};

// Where a pass draws. No attachments at all means the default framebuffer.
struct RenderingInfo {
    Rect2D area;
    std::vector<AttachmentInfo> colorAttachments = {}; // at most maxColorAttachments
    std::optional<AttachmentInfo> depthAttachment = std::nullopt;
    std::optional<glm::vec4> defaultClearColor = std::nullopt; // default framebuffer only
    std::optional<float> defaultClearDepth = std::nullopt;     // default framebuffer only
};

// GL function loader (glfwGetProcAddress or alike).
using GlProcLoader = void* (*)(const char* name);

// The one place that creates, binds and destroys GL objects, on the thread of the context.
// It caches vertex arrays per vertex format, pipelines, framebuffers per attachment set and
// the GL state it last set, so redundant GL calls are skipped.
class RenderContext {
public:
    // Loads the GL functions (throws std::runtime_error "Failed to initialize GLAD").
    explicit RenderContext(GlProcLoader loader);
    ~RenderContext();
    RenderContext(const RenderContext&) = delete;
    RenderContext& operator=(const RenderContext&) = delete;

    // Buffers: without data the storage is dynamic and mappable for writing, with data static.
    Buffer createBuffer(std::uint64_t sizeBytes, const void* data = nullptr);
    VertexBuffer createVertexBuffer(std::uint32_t strideBytes, std::uint64_t vertexCount, const void* data = nullptr);
    IndexBuffer createIndexBuffer(std::uint32_t indexSizeBytes, std::uint64_t indexCount, const void* data = nullptr);
    void upload(Buffer& buffer, std::uint64_t offsetBytes, std::uint64_t sizeBytes, const void* data);
    void destroy(Buffer& buffer);

    // Textures. mipLevels 0 means the full chain; numLayers 0 means not an array.
    Texture createTexture2D(Extent2D extent, PixelFormat format, std::uint32_t mipLevels = 1, std::uint32_t numLayers = 0);
    Texture createTexture3D(Extent2D extent, std::uint32_t depth, PixelFormat format);
    Texture createCubemap(std::uint32_t size, PixelFormat format, std::uint32_t mipLevels = 1, std::uint32_t numLayers = 0);
    // Level `mipLevel` of a 2D texture (or one layer/face with `layer`), from pixels of GL
    // format `dataFormat` (GL_RGB...) and type `dataType` (GL_UNSIGNED_BYTE, GL_FLOAT...),
    // rows packed without padding.
    void upload(Texture& texture, std::uint32_t mipLevel, Extent2D extent, std::uint32_t dataFormat,
                std::uint32_t dataType, const void* pixels, std::optional<std::uint32_t> layer = std::nullopt);
    void generateMipmaps(Texture& texture);
    // Anisotropy is applied only where the driver offers it (core 4.6, or the ARB or EXT
    // extension), clamped to its maximum.
    void setupSampler(Texture& texture, const SamplerInfo& sampler);
    float maxAnisotropy() const { return maxAnisotropy_; }
    // The context draws on the CPU (Mesa's llvmpipe or softpipe): per-pixel work costs what a
    // GPU does in fixed function, so quality defaults that are free on a GPU are not here.
    bool softwareRasterizer() const { return softwareRasterizer_; }
    // Also drops every cached framebuffer that uses the texture.
    void destroy(Texture& texture);

    // Compiles and links; throws std::runtime_error with the GL info log on failure (the
    // shaders and the program are deleted first).
    ShaderProgram createGraphicsProgram(const std::string& vertexSource, const std::string& fragmentSource,
                                        const std::string& geometrySource = {});
    ShaderProgram createComputeProgram(const std::string& computeSource);
    // Also drops the cached pipelines that use the program.
    void destroy(ShaderProgram& program);

    // The vertex array of a format (created once; logs "Created VAO: {}").
    std::uint32_t getVertexArray(const VertexFormat& format);
    // The cached pipeline equal to `description` (its vertex array filled from its format, or
    // the empty one without attributes); a new one logs "Created pipeline: {}".
    const GraphicsPipeline& getPipeline(GraphicsPipeline description);

    void beginRendering(const RenderingInfo& info);
    void endRendering();
    void bindPipeline(const GraphicsPipeline& pipeline);
    void bindTexture(std::uint32_t unit, const Texture& texture);
    // `access` GL_READ_ONLY, GL_WRITE_ONLY or GL_READ_WRITE.
    void bindImage(std::uint32_t unit, const Texture& texture, std::uint32_t mipLevel, std::uint32_t access);
    void bindUniformBuffer(std::uint32_t index, const Buffer& buffer);
    void bindStorageBuffer(std::uint32_t index, const Buffer& buffer);
    // With an index buffer: indexed, instanced, with base vertex; without: array draw.
    void draw(const VertexBuffer* vertexBuffer, const IndexBuffer* indexBuffer, std::uint32_t offset,
              std::uint32_t count, std::uint32_t instanceCount = 1, std::int32_t baseVertex = 0);
    void bindComputeProgram(const ShaderProgram& program);
    void dispatch(std::uint32_t groupsX, std::uint32_t groupsY = 1, std::uint32_t groupsZ = 1);
    void memoryBarrier(std::uint32_t barrierBits);
    void setViewport(const Rect2D& rect);

    // Forgets the cached GL state; call after code outside the context changed GL state.
    void invalidateStateCache();

    std::size_t cachedFramebufferCount() const { return framebuffers_.size(); }
    std::size_t cachedPipelineCount() const { return pipelines_.size(); }
    std::size_t cachedVertexArrayCount() const { return vertexArrays_.size(); }

private:
    struct FramebufferAttachmentKey {
        std::uint32_t texture = 0;
        std::uint32_t mipLevel = 0;
        std::int64_t layer = -1;
        bool operator==(const FramebufferAttachmentKey&) const = default;
    };
    struct FramebufferKey {
        std::vector<FramebufferAttachmentKey> colors;
        FramebufferAttachmentKey depth;
        bool operator==(const FramebufferKey&) const = default;
    };
    struct FramebufferKeyHash {
        std::size_t operator()(const FramebufferKey& key) const;
    };
    struct VertexFormatHash {
        std::size_t operator()(const VertexFormat& format) const { return format.hash(); }
    };
    struct PipelineHash {
        std::size_t operator()(const GraphicsPipeline& pipeline) const { return pipeline.hash(); }
    };
    struct CachedState {
        std::optional<std::uint32_t> program;
        std::optional<std::uint32_t> vertexArray;
        std::optional<Rect2D> viewport;
        std::optional<DepthStencilState> depthStencil;
        std::optional<RasterizerState> rasterizer;
        std::array<std::optional<BlendState>, maxColorAttachments> blend;
    };

    std::uint32_t getFramebuffer(const RenderingInfo& info);
    void applyDepthStencil(const DepthStencilState& state);
    void applyRasterizer(const RasterizerState& state);
    void applyBlend(std::uint32_t attachment, const BlendState& state);
    void bindVertexArray(std::uint32_t vertexArray);

    std::unordered_map<VertexFormat, std::uint32_t, VertexFormatHash> vertexArrays_;
    std::unordered_set<GraphicsPipeline, PipelineHash> pipelines_; // elements never move
    std::unordered_map<FramebufferKey, std::uint32_t, FramebufferKeyHash> framebuffers_;
    std::uint32_t emptyVertexArray_ = 0;
    std::uint32_t currentFramebuffer_ = 0;
    std::uint32_t currentTopology_ = 0x0004; // of the bound pipeline
    bool anisotropySupported_ = false;
    float maxAnisotropy_ = 1.0f;
    bool softwareRasterizer_ = false;
    CachedState state_;
};

} // namespace ilx
