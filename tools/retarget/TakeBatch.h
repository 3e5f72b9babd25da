#pragma once

#include "output/OfflineRetarget.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace oru::offline {

// Reads the project's "retarget.json" (`projectFolder` / "retarget.json") and checks it before
// any take is read. False with a message naming the file and the fault; `warning` gets a
// remark worth a look (a configuration that maps no joint), else stays empty.
bool readProjectRetargetConfig(const std::filesystem::path& projectFolder, std::string& text, std::string& warning,
                               std::string& error);

// Creates the output folder when missing and checks that it takes files (a probe file is
// written and removed again), before any take is read. False with a message otherwise.
bool prepareOutputFolder(const std::filesystem::path& folder, std::string& error);

// One take of a batch.
struct BatchTake {
    std::filesystem::path input;      // the BVH file
    std::filesystem::path outputStem; // output folder / the take's name, without extension
    std::string refusal;              // why the take cannot run at all; empty when it can
    std::uintmax_t sizeBytes = 0;     // the file's size, for the progress display
};

// The takes of the inputs, in order: a file as given, a folder as its *.bvh files (any case
// of the extension, not recursive) sorted by name. Every take is named after its file; an
// input that does not exist, a folder without takes, and a take whose name an earlier take
// already has (its files would overwrite the earlier ones) become refused entries.
std::vector<BatchTake> listBatchTakes(const std::vector<std::filesystem::path>& inputs,
                                      const std::filesystem::path& outputFolder);

struct BatchSettings {
    std::string retargetConfigText;           // the project's "retarget.json"
    std::vector<MotionFileFormat> formats;
    TakeFrameRange range;
    TakeOptions takeOptions;
    int jobs = 1;                             // worker threads, at most one per take
};

// Called on the thread that runs the batch: a take finished (`seconds` of work), or a tick
// about five times a second while takes are running.
using BatchTakeDone = std::function<void(std::size_t takeIndex, const TakeFilesReport& report, double seconds)>;
using BatchTick = std::function<void()>;

// Runs the takes that are not refused on `jobs` threads taking them in turn from a shared
// index, each take with a Robot of its own. Refused takes are reported as failed reports with
// their refusal at once. Returns when every take is done; no exception leaves a worker.
void runTakeBatch(const std::vector<BatchTake>& takes, const BatchSettings& settings,
                  OfflineProgress& progress, const BatchTakeDone& onTakeDone, const BatchTick& onTick);

} // namespace oru::offline
