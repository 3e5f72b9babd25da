#pragma once

#include "retarget/LengthUnit.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace oru::tools {

// The command line of vornix-stream. Unset overrides leave the settings file's values.
struct StreamOptions {
    std::filesystem::path projectFolder;          // holds "retarget.json"
    std::optional<std::filesystem::path> settingsFile;  // instead of "settings.json" beside the executable
    std::optional<std::string> serverIP;          // overrides "serverIP"
    std::optional<std::int32_t> tcpPort;          // overrides "tcpPort"
    bool useUdp = false;                          // overrides "useTCP" with false
    std::optional<std::filesystem::path> recordFolder;  // records every streamed frame there
    std::optional<LengthUnit> unit;               // overrides "positionUnit"
    std::optional<float> rootScale;               // overrides retarget.json's "rootScale"
    bool automaticRootScale = false;              // --root-scale auto
};

// Parses the arguments (argv[0] is the program). Returns nothing with `error` set for a bad
// or missing argument; returns nothing with `helpRequested` set for --help.
std::optional<StreamOptions> parseStreamOptions(int argc, const char* const* argv,
                                                std::string& error, bool& helpRequested);

std::string streamHelpText();

} // namespace oru::tools
