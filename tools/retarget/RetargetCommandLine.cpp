/*
 * Turns vornix-retarget's arguments into a RetargetCommandLine with CLI11: defineRetargetOptions
 * binds every option to a callback that checks and stores its value, parseRetargetCommandLine runs
 * the parse and then checks what involves several arguments together, and retargetHelpText builds
 * the same option set only to print it. Both entry points call the same definition function on a
 * fresh App, so the help text and the parser list the same options.
 */
#include "tools/retarget/RetargetCommandLine.h"

#include "tools/common/CommandLine.h"

#include "retarget/LengthUnit.h"
#include "retarget/RootScale.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <string_view>

namespace oru::offline {
namespace {

// Upper bound for --jobs; the refusal message prints this value.
constexpr int kMostJobs = 256;

// Accepts only plain decimal digits giving a value from 0 to largest: "12x" fails on the leftover
// x, "-3" parses but is below 0, "+3" and "" are rejected by from_chars, and a number past int64
// fails as out of range. value is written only on success.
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

// Replaces the default list entirely; items keep their first order and repeats are dropped, so
// "csv,json,csv" gives Csv, FramesJson. An empty item, as in "json," or "", is an unknown name and
// fails.
bool parseFormats(std::string_view list, std::vector<MotionFileFormat>& formats, std::string& error) {
    formats.clear();
    while (true) {
        const std::size_t comma = list.find(',');
        // With no comma left, substr takes the rest of the list as the last name.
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

// Every option of vornix-retarget, in --help order.
void defineRetargetOptions(CLI::App& app, RetargetCommandLine& line, std::string& project,
                           std::vector<std::string>& inputs, bool& endSet) {
    tools::describeProgram(app, {
        "vornix-retarget",
        "PROJECT_FOLDER INPUT... [-o OUT_DIR] [--format json,csv,jsonl]\n"
        "                       [--start N] [--end N] [--jobs N] [--unit cm|m|mm|in|auto]\n"
        "                       [--root-scale S|auto] [--from-first-pose]",
        "Retargets recorded BVH takes onto the robot of a project, exactly as the live stream\n"
        "would have moved it, and writes one record per frame of each take.\n",
        "Exit status: 0 when every take was written, 1 when a take failed, 2 when nothing\n"
        "could start (bad arguments, a project without a valid retarget.json, an output\n"
        "folder that cannot be written).\n",
    });
    // INPUT, bound to a vector, collects every further positional argument.
    app.add_option("PROJECT_FOLDER", project, "a robot project; its retarget.json is used");
    app.add_option("INPUT", inputs, "a BVH file, or a folder whose *.bvh files are all taken");
    // The callbacks write into the caller's objects by reference, so those must outlive the parse.
    app.add_option_function<std::string>("-o", [&line](const std::string& value) {
           line.outputFolder = std::filesystem::path(value);
       }, "where the files go (default: the working directory; created when missing); each take "
          "gives NAME.json, NAME.csv, NAME.jsonl")->type_name("OUT_DIR");
    app.add_option_function<std::string>("--format", [&line](const std::string& value) {
           std::string error;
           if (!parseFormats(value, line.formats, error))
               tools::refuseValue(error);
       }, "comma-separated, from json (the recorder's frames file), csv (the recorder's table), "
          "jsonl (one compact record per line); default json,csv")->type_name("LIST");
    // Shared by --start and --end so both accept 0 up to the int64 maximum and name their own
    // option in the message.
    const auto frameNumber = [](const char* option, const std::string& value) {
        int64_t number = 0;
        if (!parseCount(value, std::numeric_limits<int64_t>::max(), number))
            tools::refuseValue(fmt::format("{}: expected a frame number (0 or more), got \"{}\"", option, value));
        return number;
    };
    app.add_option_function<std::string>("--start", [&line, frameNumber](const std::string& value) {
           line.range.startFrame = frameNumber("--start", value);
       }, "first frame to retarget, counted from 0 (default 0)")->type_name("N");
    // endSet records that --end was given, since the later start/end check applies only then.
    app.add_option_function<std::string>("--end", [&line, &endSet, frameNumber](const std::string& value) {
           line.range.endFrame = frameNumber("--end", value);
           endSet = true;
       }, "frame to stop before (default: the end of the take)")->type_name("N");
    app.add_option_function<std::string>("--jobs", [&line](const std::string& value) {
           int64_t number = 0;
           // The bound of 256 plus the zero test gives the range 1 to 256; the struct's 0, one per
           // core, cannot be asked for explicitly.
           if (!parseCount(value, kMostJobs, number) || number == 0)
               tools::refuseValue(fmt::format("--jobs: expected a number from 1 to {}, got \"{}\"", kMostJobs, value));
           line.jobs = static_cast<int>(number);
       }, "takes retargeted at the same time (default: one per core)")->type_name("N");
    app.add_option_function<std::string>("--unit", [&line](const std::string& value) {
           if (!parseLengthUnit(value, line.takeOptions.unit))
               tools::refuseValue(fmt::format("--unit: expected cm, m, mm, in or auto, got \"{}\"", value));
       }, "the takes' length unit (default cm); auto picks the one that makes the rest "
          "skeleton's legs (hips to feet) a human leg of 0.9 m")->type_name("UNIT");
    app.add_option_function<std::string>("--root-scale", [&line](const std::string& value) {
           double scale = 1.0;
           bool automatic = false;
           if (!parseRootScale(value, scale, automatic))
               tools::refuseValue(fmt::format("--root-scale: expected a number from above 0 to 100, or auto, got \"{}\"", value));
           // auto leaves rootScale empty with the flag set; a number stores the scale and clears
           // the flag.
           line.takeOptions.automaticRootScale = automatic;
           line.takeOptions.rootScale = automatic ? std::nullopt : std::optional<double>(scale);
       }, "scales the root's position about the first frame's ground point (default: the "
          "project's rootScale, 1 when unset); auto: the robot's leg (hip to ankle, or the "
          "project's legLength) over the take's (hips to feet)")->type_name("S|auto");
    // The flag's count is ignored; giving it at all sets fromFirstPose.
    app.add_flag_function("--from-first-pose", [&line](std::int64_t) { line.takeOptions.fromFirstPose = true; },
                          "start the robot at the first frame's pose instead of ramping every joint "
                          "up from zero at its speed limit; the limits apply from the second frame");
}

} // namespace

std::optional<RetargetCommandLine> parseRetargetCommandLine(int argc, const char* const* argv,
                                                            std::string& error, bool& helpRequested) {
    // Reset first so the caller can rely on it whichever path returns.
    helpRequested = false;
    RetargetCommandLine line;
    std::string project;
    std::vector<std::string> inputs;
    bool endSet = false;
    CLI::App app;
    defineRetargetOptions(app, line, project, inputs, endSet);
    // Help returns before the checks below, so -h succeeds without PROJECT_FOLDER or INPUT.
    switch (tools::parseCommandLine(app, argc, argv, error)) {
    case tools::ParseOutcome::HelpRequested:
        helpRequested = true;
        return std::nullopt;
    case tools::ParseOutcome::Failed:
        return std::nullopt;
    case tools::ParseOutcome::Parsed:
        break;
    }
    // The positionals are not marked required, so their absence is checked here with a message
    // naming what is missing; a lone argument fills PROJECT_FOLDER and leaves INPUT empty.
    if (project.empty() || inputs.empty()) {
        error = project.empty() ? "missing PROJECT_FOLDER and INPUT" : "missing INPUT (a BVH file or a folder)";
        return std::nullopt;
    }
    // Checked only when --end was given: --start 5 --end 5 is refused, while --start 5 alone keeps
    // the default end.
    if (endSet && line.range.endFrame <= line.range.startFrame) {
        error = fmt::format("--end {} must be greater than --start {}", line.range.endFrame, line.range.startFrame);
        return std::nullopt;
    }
    // Paths are built only after every check has passed.
    line.projectFolder = std::filesystem::path(project);
    for (const std::string& input : inputs)
        line.inputs.emplace_back(input);
    return line;
}

std::string retargetHelpText() {
    // Throwaway storage: only the option definitions matter for the help text.
    RetargetCommandLine line;
    std::string project;
    std::vector<std::string> inputs;
    bool endSet = false;
    CLI::App app;
    defineRetargetOptions(app, line, project, inputs, endSet);
    return app.help();
}

} // namespace oru::offline
