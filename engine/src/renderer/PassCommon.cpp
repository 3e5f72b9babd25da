/*
 * Shared pass helpers: the full-screen pipeline and draw, and program builders that prefix any
 * build error with the shader file names.
 */
#include "engine/src/renderer/PassCommon.h"

#include "engine/src/resources/ShaderCodeBuilder.h"

#include <stdexcept>

namespace ilx {

GraphicsPipeline fullScreenPipeline(const ShaderProgram& program) {
    GraphicsPipeline p;
    p.program = program.id();
    p.depthStencil.depthTest = false;
    p.depthStencil.depthWrite = false;
    // A cull mode of 0 turns culling off, so the winding of the generated triangle does not
    // matter.
    p.rasterizer.cullMode = 0;
    return p;
}

void drawFullScreen(RenderContext& context, const ShaderProgram& program) {
    context.bindPipeline(context.getPipeline(fullScreenPipeline(program)));
    // Three vertices and no buffers: the vertex shader makes the single triangle that covers the
    // target.
    context.draw(nullptr, nullptr, 0, 3);
}

OwnedProgram buildEngineProgram(RenderContext& context, const std::string& vertexPath, const std::string& fragmentPath,
                                const std::vector<std::string>& defines, const std::string& geometryPath) {
    // Reading the files fails too (missing, empty): every error names the files.
    try {
        ShaderCodeBuilder builder;
        // One builder, with the same defines, serves every stage.
        builder.setDefines(defines);
        return OwnedProgram(context, context.createGraphicsProgram(builder.build(vertexPath), builder.build(fragmentPath),
                                                                   geometryPath.empty() ? std::string{}
                                                                                        : builder.build(geometryPath)));
    } catch (const std::runtime_error& error) {
        // The prefix lists the files in vertex + geometry + fragment order, e.g. "Cube.vert +
        // Skybox.frag: " followed by the original message. Only std::runtime_error is rewrapped;
        // other exceptions pass through unchanged.
        const std::string names =
            vertexPath + (geometryPath.empty() ? std::string{} : " + " + geometryPath) + " + " + fragmentPath;
        throw std::runtime_error(names + ": " + error.what());
    }
}

OwnedProgram buildComputeProgram(RenderContext& context, const std::string& computePath,
                                 const std::vector<std::string>& defines) {
    try {
        ShaderCodeBuilder builder;
        builder.setDefines(defines);
        return OwnedProgram(context, context.createComputeProgram(builder.build(computePath)));
    } catch (const std::runtime_error& error) {
        throw std::runtime_error(computePath + ": " + error.what());
    }
}

} // namespace ilx
