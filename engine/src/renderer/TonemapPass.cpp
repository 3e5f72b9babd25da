/*
 * Adds the tone-mapping pass. It is one full-screen draw that reads the HDR colour, and the
 * bright-colour texture when bloom is on, into a new RGB8 "SceneColor" target. The programs are
 * cached in a map by curve and bloom flag for the lifetime of the pass.
 */
#include "engine/src/renderer/TonemapPass.h"

#include "engine/src/renderer/BloomPass.h"
#include "engine/src/renderer/FrameGraphBindings.h"

#include <string>

namespace ilx {

TonemapPass::TonemapPass(RenderContext& context) : context_(context) {
    // The editor's curve is built now: a broken shader stops construction.
    program(RenderSettings{}.tonemap, true);
}

const ShaderProgram& TonemapPass::program(RenderSettings::Tonemap tonemap, bool bloom) {
    const auto curve = static_cast<unsigned>(tonemap);
    // Packs the curve and the bloom flag into one key. Curve 2 gives key 5 with bloom and 4
    // without, so no two pairs share a key.
    const unsigned key = curve * 2 + (bloom ? 1 : 0);
    auto found = programs_.find(key);
    if (found == programs_.end()) {
        std::vector<std::string> defines{"TONEMAP_CURVE " + std::to_string(curve)};
        if (bloom) defines.emplace_back("WITH_BLOOM 1");
        // A miss builds the program with that curve's define, plus the bloom define when bloom is
        // on, and `emplace` returns the new entry.
        found = programs_.emplace(key, buildEngineProgram(context_, "FullScreenTriangle.vert", "TonemapPass.frag", defines)).first;
    }
    return *found->second;
}

FrameGraphResource TonemapPass::add(FrameGraph& graph, FrameGraphResource hdr, FrameGraphResource brightColor, Extent2D extent,
                                    RenderSettings::Tonemap tonemap, float bloomStrength) {
    struct Data {
        FrameGraphResource output;
    };
    // Bloom is on exactly when a valid bright-colour resource is passed in.
    const bool bloom = brightColor != invalidFrameGraphResource;
    // The program is looked up while the pass is recorded, so a build failure surfaces here and
    // not during execution. The execute lambda holds a reference to it, which stays valid because
    // `std::map` never moves its elements on insert.
    const ShaderProgram& shader = program(tonemap, bloom);
    return graph.addCallbackPass<Data>(
        "Tonemapping",
        [&](Builder& builder, Data& data) {
            builder.read(hdr, bindingFlags(BindingType::Texture, 0));
            if (bloom) builder.read(brightColor, bindingFlags(BindingType::Texture, 1));
            data.output = builder.write(builder.create<FrameGraphTexture>("SceneColor", targetDesc(extent, PixelFormat::RGB8_UNorm)),
                                        attachmentFlags);
        },
        [this, extent, bloom, bloomStrength, &shader](const Data& data, FrameGraphPassResources& resources, void*) {
            context_.beginRendering({.area = areaOf(extent), .colorAttachments = {{.image = &textureOf(resources, data.output)}}});
            if (bloom) {
                shader.setUniform("u_Strength", bloomStrength);
                // The bloom level count is passed to the shader as a float.
                shader.setUniform("u_NumLevels", static_cast<float>(BloomPass::numDownsamples));
            }
            drawFullScreen(context_, shader);
            context_.endRendering();
        }).output;
}

} // namespace ilx
