#pragma once

// What the passes of the scene renderer share: target descriptors, resource look-ups, the
// full-screen pipeline and programs that free themselves.

#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBuffer.h"
#include "engine/src/renderer/FrameGraphTexture.h"
#include "engine/src/renderer/GraphicsPipeline.h"
#include "engine/src/renderer/RenderContext.h"
#include "engine/src/renderer/ShaderProgram.h"

#include <string>
#include <vector>

namespace ilx {

using Builder = FrameGraph::Builder;

inline Rect2D areaOf(Extent2D extent) {
    return {0, 0, extent.width, extent.height};
}

inline FrameGraphTexture::Desc targetDesc(Extent2D extent, PixelFormat format,
                                          TextureFilter filter = TextureFilter::Linear) {
    FrameGraphTexture::Desc desc;
    desc.extent = extent;
    desc.format = format;
    desc.filter = filter;
    return desc;
}

inline Texture& textureOf(FrameGraphPassResources& resources, FrameGraphResource id) {
    return *resources.get<FrameGraphTexture>(id).texture;
}

inline Buffer& bufferOf(FrameGraphPassResources& resources, FrameGraphResource id) {
    return *resources.get<FrameGraphBuffer>(id).buffer;
}

// No depth, no culling, no blending: a triangle over the whole target.
GraphicsPipeline fullScreenPipeline(const ShaderProgram& program);
// Binds `program`'s full-screen pipeline and draws the triangle.
void drawFullScreen(RenderContext& context, const ShaderProgram& program);

// A program owned by a pass, freed through the context when the pass goes.
class OwnedProgram {
public:
    OwnedProgram(RenderContext& context, ShaderProgram program) : context_(&context), program_(std::move(program)) {}
    ~OwnedProgram() {
        if (context_) {
            context_->destroy(program_);
        }
    }
    OwnedProgram(OwnedProgram&& other) noexcept
        : context_(std::exchange(other.context_, nullptr)), program_(std::move(other.program_)) {}
    OwnedProgram& operator=(OwnedProgram&&) = delete;
    OwnedProgram(const OwnedProgram&) = delete;
    OwnedProgram& operator=(const OwnedProgram&) = delete;

    const ShaderProgram& operator*() const { return program_; }
    const ShaderProgram* operator->() const { return &program_; }

private:
    RenderContext* context_;
    ShaderProgram program_;
};

// Builds an engine program from shader files with defines ("NAME value"); throws
// std::runtime_error naming the files (and the GL log or the file error).
OwnedProgram buildEngineProgram(RenderContext& context, const std::string& vertexPath, const std::string& fragmentPath,
                                const std::vector<std::string>& defines = {}, const std::string& geometryPath = {});
OwnedProgram buildComputeProgram(RenderContext& context, const std::string& computePath,
                                 const std::vector<std::string>& defines = {});

// Texture units of the passes: materials' own samplers start above them.
inline constexpr std::uint32_t firstMaterialSamplerUnit = 16;

} // namespace ilx
