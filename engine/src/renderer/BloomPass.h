#pragma once

#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "engine/src/renderer/PassCommon.h"

namespace ilx {

// The bright-colour chain and bloom: six "Downsample" passes (each half the extent, at least
// 1 × 1; the first drops non-finite values), five "Upsample" passes (tent filter of radius
// `bloomRadius`, plus the down-sampled level of their size) give BrightColorData. The tone
// mapping mixes it in; "Bloom" mixes it into the HDR colour with `bloomStrength` ("Scene w/
// Bloom") only when that image is wanted on its own (captured or shown).
class BloomPass {
public:
    static constexpr int numDownsamples = 6;

    explicit BloomPass(RenderContext& context);
    // The chain; BrightColorData is added.
    void addBrightColor(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, float radius);
    // The mix into SceneColorData::hdr.
    void addBloom(FrameGraph& graph, FrameGraphBlackboard& blackboard, Extent2D extent, float strength);

private:
    RenderContext& context_;
    OwnedProgram downsample_;
    OwnedProgram upsample_;
    OwnedProgram bloom_;
};

} // namespace ilx
