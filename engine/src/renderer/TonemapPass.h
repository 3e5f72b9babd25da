#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"
#include "engine/src/renderer/RenderSettings.h"

#include <map>

namespace ilx {

// "Tonemapping": HDR colour to the display-encoded "SceneColor" (RGB8) through one tone curve,
// optionally mixing the bright-colour chain in first (bloom), so that the bloomed HDR image
// needs no pass and no target of its own. Each curve (and bloom or not) is its own program,
// built on first use: the software renderer would otherwise run every curve for every pixel.
class TonemapPass {
public:
    explicit TonemapPass(RenderContext& context);

    // Reads `hdr` (the frame's extent); with `brightColor` valid, mixes it in with `bloomStrength`
    // as the "Bloom" pass does. Returns the new "SceneColor".
    FrameGraphResource add(FrameGraph& graph, FrameGraphResource hdr, FrameGraphResource brightColor, Extent2D extent,
                           RenderSettings::Tonemap tonemap, float bloomStrength);

private:
    const ShaderProgram& program(RenderSettings::Tonemap tonemap, bool bloom);

    RenderContext& context_;
    std::map<unsigned, OwnedProgram> programs_;
};

} // namespace ilx
