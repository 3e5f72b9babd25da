#include "tools/retarget/RetargetCommandLine.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace oru::offline {
namespace {

constexpr int kMostJobs = 256;

bool parseCount(std::string_view text, int64_t largest, int64_t& value) {
    int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || parsed < 0 || parsed > largest)
        return false;
    value = parsed;
    return true;
}

std::optional<MotionFileFormat> formatByName(std::string_view name) {
    if (name == "json")
        return MotionFileFormat::FramesJson;
    if (name == "csv")
        return MotionFileFormat::Csv;
    if (name == "jsonl")
        return MotionFileFormat::JsonLines;
    return std::nullopt;
}

bool parseFormats(std::string_view list, std::vector<MotionFileFormat>& formats, std::string& error) {
    formats.clear();
    while (true) {
        const std::size_t comma = list.find(',');
        const std::string_view name = list.substr(0, comma);
        const std::optional<MotionFileFormat> format = formatByName(name);
        if (!format) {
            error = fmt::format("--format: unknown format \"{}\" (json, csv, jsonl)", name);
            return false;
        }
        if (std::find(formats.begin(), formats.end(), *format) == formats.end())
            formats.push_back(*format);
        if (comma == std::string_view::npos)
            return true;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

std::optional<RetargetCommandLine> parseRetargetCommandLine(int argc, const char* const* argv,
                                                            std::string& error, bool& helpRequested) {
    helpRequested = false;
    RetargetCommandLine line;
    std::vector<std::string_view> positional;
    bool endSet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            helpRequested = true;
            return std::nullopt;
        }
        const bool takesValue = argument == "-o" || argument == "--format" || argument == "--start" ||
                                argument == "--end" || argument == "--jobs";
        if (!takesValue) {
            if (argument.size() > 1 && argument[0] == '-') {
                error = fmt::format("unknown option {}", argument);
                return std::nullopt;
            }
            positional.push_back(argument);
            continue;
        }
        if (i + 1 >= argc) {
            error = fmt::format("{} needs a value", argument);
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        int64_t number = 0;
        if (argument == "-o") {
            line.outputFolder = std::filesystem::path(value);
        } else if (argument == "--format") {
            if (!parseFormats(value, line.formats, error))
                return std::nullopt;
        } else if (argument == "--jobs") {
            if (!parseCount(value, kMostJobs, number) || number == 0) {
                error = fmt::format("--jobs: expected a number from 1 to {}, got \"{}\"", kMostJobs, value);
                return std::nullopt;
            }
            line.jobs = static_cast<int>(number);
        } else if (!parseCount(value, std::numeric_limits<int64_t>::max(), number)) {
            error = fmt::format("{}: expected a frame number (0 or more), got \"{}\"", argument, value);
            return std::nullopt;
        } else if (argument == "--start") {
            line.range.startFrame = number;
        } else {
            line.range.endFrame = number;
            endSet = true;
        }
    }
    if (positional.size() < 2) {
        error = positional.empty() ? "missing PROJECT_FOLDER and INPUT" : "missing INPUT (a BVH file or a folder)";
        return std::nullopt;
    }
    if (endSet && line.range.endFrame <= line.range.startFrame) {
        error = fmt::format("--end {} must be greater than --start {}", line.range.endFrame, line.range.startFrame);
        return std::nullopt;
    }
    line.projectFolder = std::filesystem::path(positional.front());
    for (std::size_t i = 1; i < positional.size(); ++i)
        line.inputs.emplace_back(positional[i]);
    return line;
}

std::string retargetHelpText() {
    return "usage: vornix-retarget PROJECT_FOLDER INPUT... [-o OUT_DIR] [--format json,csv,jsonl]\n"
           "                       [--start N] [--end N] [--jobs N]\n"
           "\n"
           "Retargets recorded BVH takes onto the robot of a project, exactly as the live stream\n"
           "would have moved it, and writes one record per frame of each take.\n"
           "\n"
           "  PROJECT_FOLDER   a robot project; its retarget.json is used\n"
           "  INPUT            a BVH file, or a folder whose *.bvh files are all taken\n"
           "  -o OUT_DIR       where the files go (default: the working directory; created\n"
           "                   when missing); each take gives NAME.json, NAME.csv, NAME.jsonl\n"
           "  --format LIST    comma-separated, from json (the recorder's frames file),\n"
           "                   csv (the recorder's table), jsonl (one compact record per line);\n"
           "                   default json,csv\n"
           "  --start N        first frame to retarget, counted from 0 (default 0)\n"
           "  --end N          frame to stop before (default: the end of the take)\n"
           "  --jobs N         takes retargeted at the same time (default: one per core)\n"
           "\n"
           "Exit status: 0 when every take was written, 1 when a take failed, 2 when nothing\n"
           "could start (bad arguments, a project without a valid retarget.json, an output\n"
           "folder that cannot be written).\n";
}

} // namespace oru::offline
