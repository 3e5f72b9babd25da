#pragma once

#include "output/MotionFileWriter.h"
#include "output/OfflineRetarget.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace oru::offline {

// vornix-retarget PROJECT_FOLDER INPUT... [-o OUT_DIR] [--format json,csv,jsonl] [--start N]
//                 [--end N] [--jobs N] [--unit cm|m|mm|in|auto] [--root-scale S|auto]
//                 [--from-first-pose]
struct RetargetCommandLine {
    std::filesystem::path projectFolder;       // holds "retarget.json"
    std::vector<std::filesystem::path> inputs; // BVH files and folders of them
    std::filesystem::path outputFolder = ".";  // -o; created when missing
    std::vector<MotionFileFormat> formats{MotionFileFormat::FramesJson, MotionFileFormat::Csv};
    TakeFrameRange range;                      // --start (first frame), --end (excluded)
    int jobs = 0;                              // --jobs; 0: one per core
    // --unit, --root-scale S|auto (robotLegM is the program's to fill), --from-first-pose
    TakeOptions takeOptions;
};

// Parses the arguments (argv[0] is the program). Returns nothing and sets `error` on a bad or
// missing argument; sets `helpRequested` (and returns nothing) for -h / --help.
std::optional<RetargetCommandLine> parseRetargetCommandLine(int argc, const char* const* argv,
                                                            std::string& error, bool& helpRequested);

// The --help text.
std::string retargetHelpText();

} // namespace oru::offline
