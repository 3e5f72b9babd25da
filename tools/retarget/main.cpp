// vornix-retarget: retargets recorded BVH takes onto a project's robot and writes motion
// files (see --help and docs/offline.md).

#include "app/ProjectRobotLeg.h"
#include "engine/src/core/FileUtil.h"
#include "output/MotionFileWriter.h"
#include "output/OfflineRetarget.h"
#include "retarget/RetargetConfig.h"
#include "tools/retarget/BatchProgressDisplay.h"
#include "tools/retarget/RetargetCommandLine.h"
#include "tools/retarget/TakeBatch.h"

#include <fmt/format.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

// Exit status 1 means the batch ran but at least one take failed; 2 means nothing could start, and
// is returned through cannotStart.
constexpr int kExitTakeFailed = 1;
constexpr int kExitCannotStart = 2;

// Every refusal before the batch ends here, and so does an exception escaping run: the message
// goes to stderr with the program's name, and the status is 2.
int cannotStart(const std::string& message) {
    fmt::print(stderr, "vornix-retarget: {}\n", message);
    return kExitCannotStart;
}

// The robot's leg, hip to ankle at the zero pose (or the project's legLength).
double robotLegOfProject(const std::filesystem::path& projectFolder, const std::string& configText, std::string& error) {
    // The config text was already read and checked by readProjectRetargetConfig. A parse failure
    // returns 0.0 with `error` set, which run refuses as a leg that is not above zero.
    oru::RetargetConfig config;
    if (!oru::readRetargetConfig(configText, config, error))
        return 0.0;
    return oru::projectRobotLegLengthM(projectFolder, config, error);
}

int run(int argc, char** argv) {
    using namespace oru::offline;
    std::string error;
    bool helpRequested = false;
    const std::optional<RetargetCommandLine> line = parseRetargetCommandLine(argc, argv, error, helpRequested);
    // Help is tested before `line`, since the parser returns no command line when help was asked
    // for.
    if (helpRequested) {
        std::fputs(retargetHelpText().c_str(), stdout);
        return 0;
    }
    if (!line)
        return cannotStart(fmt::format("{}\n{}", error, "usage: vornix-retarget PROJECT_FOLDER INPUT... "
                                                        "[-o OUT_DIR] [--format json,csv,jsonl] [--start N] "
                                                        "[--end N] [--jobs N]"));

    BatchSettings settings;
    std::string warning;
    // The project's config and the output folder are both checked before any take is listed, so a
    // bad project or folder stops the run with status 2 before any work is done.
    if (!readProjectRetargetConfig(line->projectFolder, settings.retargetConfigText, warning, error))
        return cannotStart(error);
    if (!warning.empty())
        fmt::print(stderr, "vornix-retarget: warning: {}\n", warning);
    if (!prepareOutputFolder(line->outputFolder, error))
        return cannotStart(error);
    settings.formats = line->formats;
    settings.range = line->range;
    settings.takeOptions = line->takeOptions;
    if (settings.takeOptions.automaticRootScale) {
        settings.takeOptions.robotLegM = robotLegOfProject(line->projectFolder, settings.retargetConfigText, error);
        // Written as !(x > 0.0) so that a NaN leg is refused as well as zero or a negative one.
        if (!(settings.takeOptions.robotLegM > 0.0))
            return cannotStart(fmt::format("--root-scale auto: {}", error));
        fmt::print(stderr, "vornix-retarget: the robot's leg is {:.4f} m\n", settings.takeOptions.robotLegM);
    }
    // A jobs value of 0 or below means one job per hardware thread. hardware_concurrency may
    // report 0, so it is raised to at least 1.
    settings.jobs = line->jobs > 0 ? line->jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

    const std::vector<BatchTake> takes = listBatchTakes(line->inputs, line->outputFolder);
    std::uintmax_t totalBytes = 0;
    for (const BatchTake& take : takes)
        totalBytes += take.sizeBytes;

    oru::OfflineProgress progress;
    // The display is told whether stderr is a terminal. Its total is the sum of every listed
    // take's size.
    BatchProgressDisplay display(stderr, isatty(STDERR_FILENO) == 1, totalBytes);
    // Per TakeBatch.h, both callbacks run on this thread, so the display is only ever touched from
    // one thread.
    runTakeBatch(
        takes, settings, progress,
        [&](std::size_t index, const oru::TakeFilesReport& report, double seconds) {
            display.takeDone(takes[index], report, seconds);
        },
        [&] { display.tick(progress); });
    display.finish();
    // A take counts as failed here whether its run failed or it was refused while listing.
    return display.takesFailed() > 0 ? kExitTakeFailed : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        // Any exception from run, whether from parsing, reading files or the batch, ends with
        // status 2 rather than terminating the program.
        return cannotStart(fmt::format("stopped: {}", error.what()));
    }
}
