#pragma once

#include "engine/src/renderer/RenderSettings.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ilx {

// The command line of vornix-render-snapshot.
struct SnapshotOptions {
    std::uint32_t width = 1280;
    std::uint32_t height = 720;
    RenderSettings settings;
    std::string output = "snapshot.png";
    std::string hdrOutput; // empty: no HDR file
    bool pointLights = false;
    bool spotLight = false;
    int frames = 1;
    bool help = false;
};

// The editor's features (Shadows, IBL, SSAO, Bloom, FXAA) and the sky.
std::uint32_t editorFeatures();

// Parses the arguments after the program name; on a bad one returns nothing and sets `error`.
std::optional<SnapshotOptions> parseSnapshotOptions(const std::vector<std::string>& arguments, std::string& error);

// The usage text.
std::string snapshotUsage();

} // namespace ilx
