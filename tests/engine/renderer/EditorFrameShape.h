/*
 * Declares the editor frame's passes onto a `FrameGraph`, adding optional passes as
 * `EditorFrameOptions` selects, and returns how many passes and resources it declared. Handles
 * live in the local `Ids`, and a pass that writes a resource stores the new version back in place,
 * so later passes read the latest version. Every pass goes through the `pass` helper, and every
 * resource through `make` or `import`, which is how the counts stay exact. The code reads ids
 * right after `pass` returns, so it requires each setup callback to run inside `addCallbackPass`.
 * The final composition pass is marked as having a side effect.
 */
#pragma once

// A frame graph of the shape of the editor's full deferred frame (passes, resources, reads
// and writes in the renderer's declaration order) over mock resources, for culling tests and
// the frame-graph benchmark. Every pass logs "exec <name>" into the context's event log.

#include "engine/src/renderer/FrameGraph.h"
#include "engine/src/renderer/FrameGraphBlackboard.h"
#include "tests/engine/renderer/MockFrameGraphResource.h"

#include <string>
#include <vector>

namespace ilx::test {

struct EditorFrameOptions {
    // Shadows, the reflective shadow map and the debug cascade view are declared only when both
    // this and `shadows` are true.
    bool shadowLight = true; // a visible directional light that casts shadows
    bool shadows = true, globalIllumination = false, ssao = true, bloom = true, fxaa = true;
    bool ssr = false, vignette = false, sky = true, wireframe = false, vpl = false;
    bool cascadeSplits = false, debugDraw = true;
    // Used only when global illumination is declared, as the number of "RadiancePropagation"
    // passes.
    int propagationIterations = 6;
    // An index into the 15 inputs `FinalComposition` can show. An out-of-range value, or one whose
    // resource was not declared, falls back to the final LDR colour.
    int outputMode = 14; // 8 bright colour, 13 HDR, 14 final LDR...
};

struct EditorFrameShape {
    int passCount = 0;
    // Each create and each import counts once; writes that only make a new version do not.
    int resourceCount = 0; // resource entries (not versions)
};

inline EditorFrameShape declareEditorFrame(FrameGraph& fg, const EditorFrameOptions& o) {
    using Res = MockResource;
    using Builder = FrameGraph::Builder;
    // -1 marks a resource that was not declared in this configuration; later passes test for it
    // with `>= 0`.
    struct Ids {
        FrameGraphResource frameBlock = -1, shadowMaps = -1, cascades = -1, depth = -1, normal = -1, albedo = -1,
                           emissive = -1, mra = -1, lights = -1, frustums = -1, lightGrid = -1, lightIndices = -1,
                           debugMap = -1, accum = -1, reveal = -1, ssao = -1, hdr = -1, reflections = -1,
                           bright = -1, ldr = -1, brdf = -1, diffuseIbl = -1, specularIbl = -1;
        FrameGraphResource sh[3] = {-1, -1, -1};
    } ids;
    EditorFrameShape shape;
    struct Empty {};
    // The setup callback is captured by reference and so must run before `pass` returns. The name
    // is copied into the execute callback, which runs later and logs only when a context is given.
    auto pass = [&](const std::string& name, auto&& setup) {
        ++shape.passCount;
        fg.addCallbackPass<Empty>(
            name, [&](Builder& b, Empty&) { setup(b); },
            [name](const Empty&, FrameGraphPassResources&, void* context) {
                if (context) {
                    static_cast<MockEventLog*>(context)->events.push_back("exec " + name);
                }
            });
    };
    // Creates a resource and returns the version written by this pass; the size defaults to 4096
    // bytes.
    auto make = [&](Builder& b, const std::string& name, std::uint32_t bytes = 4096) {
        ++shape.resourceCount;
        return b.write(b.create<Res>(name, {name, bytes}));
    };
    // Imported resources come from outside the graph: the BRDF and IBL inputs, and the dummy
    // shadow map when no shadow light is present.
    auto import = [&](const std::string& name) {
        ++shape.resourceCount;
        return fg.import<Res>(name, {name, 1}, Res{});
    };
    ids.brdf = import("BRDF LUT");
    ids.diffuseIbl = import("DiffuseIBL");
    ids.specularIbl = import("SpecularIBL");

    pass("UploadFrameBlock", [&](Builder& b) { ids.frameBlock = make(b, "FrameBlock", 304); });

    const bool shadowLight = o.shadows && o.shadowLight;
    if (shadowLight) {
        for (int cascade = 0; cascade < 4; ++cascade) {
            pass("CSM #" + std::to_string(cascade), [&](Builder& b) {
                // Cascade 0 creates the shadow maps and each later cascade writes a new version of
                // them. The four passes are chained, so each version depends on the one before.
                ids.shadowMaps = cascade == 0 ? make(b, "CascadedShadowMaps") : b.write(ids.shadowMaps);
            });
        }
    } else {
        // Gives deferred lighting a shadow input to read even without a shadow light.
        ids.shadowMaps = import("DummyShadowMaps");
    }
    pass("UploadCascades", [&](Builder& b) { ids.cascades = make(b, "CascadeMatrices", 320); });

    if (o.globalIllumination && shadowLight) {
        FrameGraphResource rsm[4];
        pass("ReflectiveShadowMap", [&](Builder& b) {
            const char* names[] = {"RSM/Depth", "RSM/Position", "RSM/Normal", "RSM/Flux"};
            for (int i = 0; i < 4; ++i) {
                rsm[i] = make(b, names[i]);
            }
        });
        pass("RadianceInjection", [&](Builder& b) {
            for (auto id : rsm) {
                // Injection reads all four RSM targets written by the pass above.
                b.read(id, 0);
            }
            const char* names[] = {"SH/R", "SH/G", "SH/B"};
            for (int i = 0; i < 3; ++i) {
                ids.sh[i] = make(b, names[i]);
            }
        });
        for (int i = 0; i < o.propagationIterations; ++i) {
            pass("RadiancePropagation #" + std::to_string(i), [&](Builder& b) {
                for (auto& sh : ids.sh) {
                    // Each iteration writes a new version of all three SH volumes, chaining the
                    // propagation passes in order.
                    sh = b.write(sh);
                }
            });
        }
    }

    pass("GBuffer Pass", [&](Builder& b) {
        b.read(ids.frameBlock, 0);
        ids.depth = make(b, "SceneDepth");
        ids.normal = make(b, "Normal");
        ids.albedo = make(b, "Albedo SpecularWeight");
        ids.emissive = make(b, "Emissive");
        ids.mra = make(b, "Metallic Roughness AO");
    });
    pass("UploadLights", [&](Builder& b) { ids.lights = make(b, "LightsBuffer"); });
    pass("BuildFrustums", [&](Builder& b) {
        b.read(ids.frameBlock, 0);
        ids.frustums = make(b, "GridFrustums");
    });
    pass("CullLights", [&](Builder& b) {
        b.read(ids.frameBlock, 0);
        b.read(ids.depth, 1);
        b.read(ids.lights, 2);
        b.read(ids.frustums, 3);
        make(b, "LightsCounter");
        ids.lightIndices = make(b, "LightIndices");
        ids.lightGrid = make(b, "LightGrid");
        ids.debugMap = make(b, "DebugMap");
    });
    pass("WeightedBlended OIT", [&](Builder& b) {
        b.read(ids.frameBlock, 0);
        b.read(ids.depth, 1);
        b.read(ids.lightIndices, 2);
        b.read(ids.lightGrid, 3);
        ids.accum = make(b, "Accum");
        ids.reveal = make(b, "Reveal");
    });
    if (o.ssao) {
        pass("SSAO", [&](Builder& b) {
            b.read(ids.depth, 1);
            b.read(ids.normal, 2);
            ids.ssao = make(b, "SSAO");
        });
        // Each blur pass reads the previous SSAO result and creates a new "Blurred" resource, so
        // `ids.ssao` ends as the vertical blur's output.
        pass("Horizontal", [&](Builder& b) {
            b.read(ids.ssao, 0);
            ids.ssao = make(b, "Blurred");
        });
        pass("Vertical", [&](Builder& b) {
            b.read(ids.ssao, 0);
            ids.ssao = make(b, "Blurred");
        });
    }
    pass("DeferredLighting Pass", [&](Builder& b) {
        for (auto id : {ids.frameBlock, ids.depth, ids.normal, ids.albedo, ids.emissive, ids.mra, ids.lights,
                        ids.lightIndices, ids.lightGrid, ids.shadowMaps, ids.cascades, ids.brdf, ids.diffuseIbl,
                        ids.specularIbl}) {
            b.read(id, 0);
        }
        // SSAO and SH volumes are read only when they were declared.
        if (ids.ssao >= 0) {
            b.read(ids.ssao, 0);
        }
        for (auto sh : ids.sh) {
            if (sh >= 0) {
                b.read(sh, 0);
            }
        }
        ids.hdr = make(b, "SceneColorHDR");
    });
    if (o.sky) {
        pass("Skybox Pass", [&](Builder& b) {
            b.read(ids.depth, 0);
            // The skybox draws into the lit HDR image as a new version, not into a new resource.
            ids.hdr = b.write(ids.hdr);
        });
    }
    pass("Reflections", [&](Builder& b) {
        b.read(ids.depth, 0);
        b.read(ids.normal, 1);
        b.read(ids.hdr, 2);
        ids.reflections = make(b, "Reflections");
    });
    if (o.ssr) {
        // Reflections reach the HDR image only through this pass. With SSR off, `FinalComposition`
        // is their only possible reader, at output mode 9.
        pass("AddColor", [&](Builder& b) {
            b.read(ids.reflections, 0);
            ids.hdr = b.write(ids.hdr);
        });
    }
    pass("TransparencyComposition", [&](Builder& b) {
        b.read(ids.accum, 0);
        b.read(ids.reveal, 1);
        ids.hdr = b.write(ids.hdr);
    });
    // Six downsample and five upsample passes are chained, and the last upsample becomes the
    // bright image (output mode 8).
    FrameGraphResource chain = ids.hdr;
    for (int i = 0; i < 6; ++i) {
        pass("Downsample", [&](Builder& b) {
            b.read(chain, 0);
            chain = make(b, "Downsampled");
        });
    }
    for (int i = 0; i < 5; ++i) {
        pass("Upsample", [&](Builder& b) {
            b.read(chain, 0);
            chain = make(b, "Upsampled");
        });
    }
    ids.bright = chain;
    if (o.bloom) {
        // Bloom replaces `ids.hdr` with a new resource, so tonemapping and output mode 13 see the
        // bloomed image.
        pass("Bloom", [&](Builder& b) {
            b.read(ids.hdr, 0);
            b.read(ids.bright, 1);
            ids.hdr = make(b, "Scene w/ Bloom");
        });
    }
    pass("Tonemapping", [&](Builder& b) {
        b.read(ids.hdr, 0);
        ids.ldr = make(b, "SceneColor");
    });
    if (o.wireframe) {
        pass("Wireframe Pass", [&](Builder& b) { ids.ldr = b.write(ids.ldr); });
    }
    if (o.globalIllumination && o.vpl && shadowLight) {
        pass("DebugVPL", [&](Builder& b) { ids.ldr = b.write(ids.ldr); });
    }
    if (o.debugDraw) {
        pass("DebugDrawPass Pass", [&](Builder& b) {
            b.read(ids.depth, 0);
            ids.ldr = b.write(ids.ldr);
        });
    }
    {
        FrameGraphResource fxaa = -1;
        // FXAA is declared whatever the options say. Only when `fxaa` is set does its output
        // become the LDR image; otherwise nothing later reads it.
        pass("FXAA", [&](Builder& b) {
            b.read(ids.ldr, 0);
            fxaa = make(b, "FXAA");
        });
        if (o.fxaa) {
            ids.ldr = fxaa;
        }
    }
    if (shadowLight && o.cascadeSplits) {
        pass("VisualizeCascades", [&](Builder& b) {
            b.read(ids.depth, 0);
            b.read(ids.cascades, 1);
            ids.ldr = b.write(ids.ldr);
        });
    }
    {
        FrameGraphResource vignette = -1;
        // Declared in the same way as FXAA: its output is used only when `vignette` is set.
        pass("Vignette", [&](Builder& b) {
            b.read(ids.ldr, 0);
            vignette = make(b, "Vignette");
        });
        if (o.vignette) {
            ids.ldr = vignette;
        }
    }
    pass("FinalComposition", [&](Builder& b) {
        // Indices 0 to 14 map to output modes; 4, 5 and 6 all show the metallic-roughness-AO
        // target. For example, mode 7 with SSAO off finds -1 and falls back to `ids.ldr`.
        const FrameGraphResource byMode[] = {ids.depth,   ids.emissive, ids.albedo,     ids.normal,  ids.mra,
                                             ids.mra,     ids.mra,      ids.ssao,       ids.bright,  ids.reflections,
                                             ids.accum,   ids.reveal,   ids.debugMap,   ids.hdr,     ids.ldr};
        FrameGraphResource input = ids.ldr;
        if (o.outputMode >= 0 && o.outputMode < 15 && byMode[o.outputMode] >= 0) {
            input = byMode[o.outputMode];
        }
        b.read(input, 0);
        // The pass writes nothing, so this mark is the only thing that distinguishes it as the
        // frame's required end.
        b.setSideEffect();
    });
    return shape;
}

} // namespace ilx::test
