/*
 * Runs a batch of BVH takes: listBatchTakes expands the inputs into takes, refusing missing paths,
 * empty folders and clashing output names, and runTakeBatch retargets the runnable ones on worker
 * threads while the calling thread reports each result and ticks. Workers claim the next take from
 * an atomic counter and hand each report to FinishedTakes, which the calling thread drains, so
 * onTakeDone and onTick run only on the calling thread. readProjectRetargetConfig and
 * prepareOutputFolder check the project configuration and the output folder.
 */
#include "tools/retarget/TakeBatch.h"

#include "engine/src/core/FileUtil.h"
#include "retarget/RetargetConfig.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

namespace oru::offline {
namespace {

// Compared in lower case, so walk.BVH counts too; the dot is part of the extension string.
bool hasBvhExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".bvh";
}

// A take with a refusal is never run; runTakeBatch reports the refusal as its failure.
BatchTake refused(const std::filesystem::path& input, std::string reason) {
    BatchTake take;
    take.input = input;
    take.refusal = std::move(reason);
    return take;
}

// What the workers hand to the batch's own thread. Room for every take is made up front, so
// handing a result on never allocates and cannot fail.
class FinishedTakes {
public:
    explicit FinishedTakes(std::size_t takeCount) : reports_(takeCount), seconds_(takeCount, 0.0) {
        finished_.reserve(takeCount);
        taken_.reserve(takeCount);
    }

    // Each index is put once, by the worker that ran it, so reserving takeCount keeps finished_
    // within its capacity.
    void put(std::size_t index, TakeFilesReport&& report, double seconds) noexcept {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            reports_[index] = std::move(report);
            seconds_[index] = seconds;
            finished_.push_back(index);
        }
        wake_.notify_one();
    }

    // Waits until a take finished or the deadline passed; the indices finished since last time.
    const std::vector<std::size_t>& waitUntil(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock<std::mutex> lock(mutex_);
        // Returns at the deadline even with nothing finished, so the caller can tick; the
        // predicate also covers spurious wake-ups and puts made before the wait began.
        wake_.wait_until(lock, deadline, [this] { return !finished_.empty(); });
        taken_.clear();
        // Swapping hands over the finished indices without copying, and both vectors keep their
        // reserved room; the returned vector is touched only by this method, so workers keep
        // putting into finished_ while the caller walks it.
        taken_.swap(finished_);
        return taken_;
    }

    // Read without the lock: the index came out of waitUntil under the same mutex after put wrote
    // the report, so the write is visible.
    const TakeFilesReport& report(std::size_t index) const { return reports_[index]; }
    double seconds(std::size_t index) const { return seconds_[index]; }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<TakeFilesReport> reports_; // by take index; written once, before the index is put
    std::vector<double> seconds_;
    std::vector<std::size_t> finished_;    // indices put and not yet taken
    std::vector<std::size_t> taken_;
};

// Shapes a refusal like a failed retarget so both reach onTakeDone the same way.
TakeFilesReport failedReport(std::string reason) {
    TakeFilesReport report;
    report.take.ok = false;
    report.take.error = std::move(reason);
    return report;
}

} // namespace

bool readProjectRetargetConfig(const std::filesystem::path& projectFolder, std::string& text, std::string& warning,
                               std::string& error) {
    const std::filesystem::path path = projectFolder / "retarget.json";
    try {
        // The text goes back to the caller as well as being checked below.
        text = ilx::readTextFile(path);
    } catch (const std::exception& e) {
        error = fmt::format("cannot read the project's retarget configuration: {}", e.what());
        return false;
    }
    RetargetConfig config;
    std::string parseError;
    if (!readRetargetConfig(text, config, parseError)) {
        error = fmt::format("{} is not a valid retarget configuration: {}", path.string(), parseError);
        return false;
    }
    // A configuration that maps no joint is accepted with a warning rather than refused.
    warning.clear();
    if (config.retargetJoints.empty())
        warning = fmt::format("{} maps no joint; the records carry no joint positions", path.string());
    return true;
}

bool prepareOutputFolder(const std::filesystem::path& folder, std::string& error) {
    std::error_code createError;
    // An existing folder is not an error; the error_code form reports failure without throwing.
    std::filesystem::create_directories(folder, createError);
    if (createError) {
        error = fmt::format("cannot create the output folder {}: {}", folder.string(), createError.message());
        return false;
    }
    // Opening a file shows that files can be created there, not just that the folder exists; the
    // probe is then abandoned.
    MotionFileWriter probe(folder / ".vornix-retarget-probe", MotionFileFormat::JsonLines);
    if (!probe.open(error)) {
        error = fmt::format("cannot write to the output folder {}: {}", folder.string(), error);
        return false;
    }
    probe.abandon();
    return true;
}

std::vector<BatchTake> listBatchTakes(const std::vector<std::filesystem::path>& inputs,
                                      const std::filesystem::path& outputFolder) {
    std::vector<BatchTake> takes;
    for (const std::filesystem::path& input : inputs) {
        std::error_code error;
        if (std::filesystem::is_directory(input, error)) {
            std::vector<std::filesystem::path> files;
            // Listing stops at the first iteration error, which refuses the whole folder; an
            // is_regular_file error only skips that entry.
            for (std::filesystem::directory_iterator it(input, error), end; !error && it != end; it.increment(error)) {
                std::error_code fileError;
                if (hasBvhExtension(it->path()) && it->is_regular_file(fileError))
                    files.push_back(it->path());
            }
            if (error) {
                takes.push_back(refused(input, fmt::format("cannot list the folder: {}", error.message())));
                continue;
            }
            if (files.empty()) {
                takes.push_back(refused(input, "the folder holds no .bvh file"));
                continue;
            }
            // Sorted so a folder's takes get their indices in path order, independent of directory
            // order.
            std::sort(files.begin(), files.end());
            for (std::filesystem::path& file : files) {
                BatchTake take;
                take.input = std::move(file);
                takes.push_back(std::move(take));
            }
        } else if (std::filesystem::exists(input, error)) {
            BatchTake take;
            take.input = input;
            takes.push_back(std::move(take));
        } else {
            takes.push_back(refused(input, "no such file or folder"));
        }
    }

    // Output names are input stems: a/walk.bvh and b/walk.bvh both want walk, so the later-listed
    // one is refused; refused inputs never claim a name.
    std::map<std::string, std::filesystem::path> takenNames; // output name -> its take
    for (BatchTake& take : takes) {
        if (!take.refusal.empty())
            continue;
        const std::string name = take.input.stem().string();
        const auto [it, isNew] = takenNames.emplace(name, take.input);
        if (!isNew) {
            take.refusal = fmt::format("its output name \"{}\" is already used by {}", name, it->second.string());
            continue;
        }
        take.outputStem = outputFolder / name;
        std::error_code sizeError;
        const std::uintmax_t size = std::filesystem::file_size(take.input, sizeError);
        // An unreadable size counts as 0 bytes rather than refusing the take.
        take.sizeBytes = sizeError ? 0 : size;
    }
    return takes;
}

void runTakeBatch(const std::vector<BatchTake>& takes, const BatchSettings& settings, OfflineProgress& progress,
                  const BatchTakeDone& onTakeDone, const BatchTick& onTick) {
    std::vector<std::size_t> runnable;
    // Refused takes are reported right away, with 0 s, before any worker starts.
    for (std::size_t i = 0; i < takes.size(); ++i) {
        if (takes[i].refusal.empty())
            runnable.push_back(i);
        else
            onTakeDone(i, failedReport(takes[i].refusal), 0.0);
    }
    if (runnable.empty())
        return;

    FinishedTakes finished(takes.size());
    std::atomic<std::size_t> nextTake{0};
    const auto work = [&]() noexcept {
        while (true) {
            // fetch_add hands each slot to exactly one worker; once past the end every worker
            // returns.
            const std::size_t slot = nextTake.fetch_add(1);
            if (slot >= runnable.size())
                return;
            const std::size_t index = runnable[slot];
            const auto started = std::chrono::steady_clock::now();
            TakeFilesReport report;
            try {
                TakeFilesRequest request;
                request.inputPath = takes[index].input;
                request.outputStem = takes[index].outputStem;
                request.formats = settings.formats;
                request.range = settings.range;
                request.options = settings.takeOptions;
                report = retargetTakeFile(request, settings.retargetConfigText, &progress);
            } catch (...) {
                // retargetTakeFile catches what it can; memory may still run out in between.
                report = TakeFilesReport{};
            }
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            // Every claimed take is put exactly once, even after an exception, which the reporting
            // loop's count relies on.
            finished.put(index, std::move(report), seconds);
        }
    };

    // jobs of 0 or less gives one thread, and never more threads than runnable takes: jobs 8 with
    // 3 takes starts 3.
    const std::size_t threadCount =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(settings.jobs, 1)), runnable.size());
    std::vector<std::thread> workers;
    for (std::size_t i = 0; i < threadCount; ++i) {
        try {
            workers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads than asked: the ones there share the takes
        }
    }
    // With no thread started, the calling thread runs every take itself; the loop below then finds
    // them all finished at its first wait.
    if (workers.empty())
        work();

    std::size_t reported = 0;
    auto nextTick = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // Loops until each runnable take is reported, waiting at most until the next tick between
    // rounds.
    while (reported < runnable.size()) {
        for (const std::size_t index : finished.waitUntil(nextTick)) {
            onTakeDone(index, finished.report(index), finished.seconds(index));
            ++reported;
        }
        const auto now = std::chrono::steady_clock::now();
        // onTick fires only once its 200 ms have passed, however many takes finished meanwhile.
        if (now >= nextTick) {
            onTick();
            nextTick = now + std::chrono::milliseconds(200);
        }
    }
    // Every slot has been claimed and put by now, so each worker has returned or is returning.
    for (std::thread& worker : workers)
        worker.join();
}

} // namespace oru::offline
