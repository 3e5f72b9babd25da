#include "output/TakeDiskThread.h"

#include "engine/src/core/Log.h"
#include "output/TakeFiles.h"

#include <algorithm>
#include <exception>
#include <system_error>

namespace oru {
namespace {

// How often the followed take's new text is handed to the disk: a power loss costs at most
// the frames of this interval and of the sync in progress (two or three at 90 per second).
constexpr std::chrono::milliseconds kSyncInterval{20};
// A sync due starts within this long after a frame; otherwise it waits for the gap after the
// next frame, but never beyond kSyncLateness after it was due.
constexpr std::chrono::microseconds kSyncGapStart{2000};
constexpr std::chrono::milliseconds kSyncLateness{12};
// After the expected time of the next frame: the time its capture takes.
constexpr std::chrono::microseconds kAfterFrame{300};
// The frame interval when the last two frames do not tell (90 frames a second).
constexpr std::chrono::nanoseconds kDefaultFrameInterval{11111111};

std::int64_t steadyNs(std::chrono::steady_clock::time_point time) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

} // namespace

LiveTake::LiveTake(std::filesystem::path takeFolder, const std::string& partStem)
    : folder(std::move(takeFolder)),
      jsonPartPath(folder / (partStem + std::string(kTakeJsonExtension) + std::string(kTakePartSuffix))),
      csvPartPath(folder / (partStem + std::string(kTakeCsvExtension) + std::string(kTakePartSuffix))),
      json(jsonPartPath, MotionFileFormat::FramesJson, MotionFileMode::LiveTake),
      csv(csvPartPath, MotionFileFormat::Csv, MotionFileMode::LiveTake) {}

TakeDiskThread::TakeDiskThread() : thread_([this] { run(); }) {}

TakeDiskThread::~TakeDiskThread() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TakeDiskThread::follow(std::shared_ptr<LiveTake> take) {
    {
        std::lock_guard lock(mutex_);
        following_ = std::move(take);
        written_.store(true, std::memory_order_relaxed);
        freeBytes_.reset();
        nextSpaceCheck_ = std::chrono::steady_clock::now();
        nextSync_ = nextSpaceCheck_;
        syncDue_ = nextSync_;
    }
    wake_.notify_all();
}

void TakeDiskThread::written() {
    const std::int64_t now = steadyNs(std::chrono::steady_clock::now());
    previousWriteNs_.store(lastWriteNs_.exchange(now, std::memory_order_relaxed), std::memory_order_relaxed);
    written_.store(true, std::memory_order_release);
}

void TakeDiskThread::finish(std::shared_ptr<LiveTake> take, std::string stem, std::string reason) {
    {
        std::lock_guard lock(mutex_);
        if (following_ == take)
            following_.reset();
        jobs_.push_back({std::move(take), std::move(stem), std::move(reason)});
    }
    wake_.notify_all();
}

std::vector<SavedTake> TakeDiskThread::takeSaved() {
    std::lock_guard lock(mutex_);
    return std::exchange(saved_, {});
}

void TakeDiskThread::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !saving_; });
}

std::optional<std::uint64_t> TakeDiskThread::freeBytes() const {
    std::lock_guard lock(mutex_);
    return freeBytes_;
}

void TakeDiskThread::run() {
    std::unique_lock lock(mutex_);
    while (true) {
        if (!jobs_.empty()) {
            FinishJob job = std::move(jobs_.front());
            jobs_.pop_front();
            saving_ = true;
            lock.unlock();
            SavedTake saved = save(job);
            job.take.reset();
            lock.lock();
            saved_.push_back(std::move(saved));
            saving_ = false;
            if (jobs_.empty())
                idle_.notify_all();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (following_ && now >= nextSync_ && written_.load(std::memory_order_acquire)) {
            if (now < syncDue_) {
                // Due: wait for the gap after the next frame unless this is such a gap.
                const std::chrono::nanoseconds lastWrite{lastWriteNs_.load(std::memory_order_relaxed)};
                const std::chrono::nanoseconds frameInterval =
                    lastWrite - std::chrono::nanoseconds{previousWriteNs_.load(std::memory_order_relaxed)};
                const std::chrono::nanoseconds interval =
                    frameInterval > std::chrono::milliseconds(2) && frameInterval < std::chrono::milliseconds(50) ? frameInterval
                                                                                                                  : kDefaultFrameInterval;
                const std::chrono::steady_clock::time_point lastFrame{lastWrite};
                // Frames that stopped coming (a paused performer) leave nothing to wait for.
                if (now - lastFrame > kSyncGapStart && now - lastFrame < 3 * interval) {
                    std::chrono::steady_clock::time_point nextFrame = lastFrame + interval + kAfterFrame;
                    while (nextFrame <= now)
                        nextFrame += interval;
                    wake_.wait_until(lock, std::min({nextFrame, syncDue_, nextSpaceCheck_}));
                    continue;
                }
            }
            written_.store(false, std::memory_order_relaxed);
            const std::shared_ptr<LiveTake> take = following_;
            nextSync_ = now + kSyncInterval;
            syncDue_ = nextSync_ + kSyncLateness;
            lock.unlock();
            // A refused sync (EIO) also shows on the next write or at the end of the take.
            take->json.syncWritten();
            take->csv.syncWritten();
            lock.lock();
            continue;
        }
        if (quit_)
            return;
        if (following_) {
            if (std::chrono::steady_clock::now() >= nextSpaceCheck_) {
                const std::filesystem::path folder = following_->folder;
                lock.unlock();
                std::error_code error;
                const std::filesystem::space_info space = std::filesystem::space(folder, error);
                lock.lock();
                if (!error)
                    freeBytes_ = space.available;
                nextSpaceCheck_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                continue;
            }
            // Nothing written since the last sync: look again an interval later.
            if (std::chrono::steady_clock::now() >= nextSync_) {
                nextSync_ = std::chrono::steady_clock::now() + kSyncInterval;
                syncDue_ = nextSync_ + kSyncLateness;
            }
            wake_.wait_until(lock, std::min(nextSpaceCheck_, nextSync_));
        } else {
            wake_.wait(lock);
        }
    }
}

SavedTake TakeDiskThread::save(FinishJob& job) {
    LiveTake& take = *job.take;
    SavedTake saved;
    saved.frameCount = take.json.frameCount();
    std::string problem = job.reason;
    const auto addProblem = [&problem](const std::string& text) {
        if (text.empty())
            return;
        problem += problem.empty() ? text : "; " + text;
    };
    try {
        std::string error;
        const bool hasFrames = saved.frameCount > 0;
        if (!take.json.finish(error) && take.json.partIsWhole() && error != job.reason)
            addProblem(error);
        if (hasFrames) {
            error.clear();
            if (!take.csv.finish(error) && take.csv.partIsWhole() && error != job.reason)
                addProblem(error);
        } else {
            take.csv.abandon();  // the header comes with the first row: an empty take has no CSV
        }
        // A part that could not be cut back to a whole frame stays a part: recovery mends it.
        const bool whole = take.json.partIsWhole() && (!hasFrames || take.csv.partIsWhole());
        if (!whole) {
            addProblem("the take stays in " + take.jsonPartPath.string() +
                       " and is mended when the project is opened again");
        } else {
            error.clear();
            PublishedTake published;
            if (publishTakeParts(take.folder, job.stem, take.jsonPartPath, hasFrames ? take.csvPartPath : std::filesystem::path{},
                                 published, error)) {
                saved.jsonPath = published.jsonPath;
                saved.csvPath = published.csvPath;
            } else {
                addProblem(error + "; the take stays in its part files and is recovered when the project is opened again");
            }
        }
    } catch (const std::exception& exception) {
        addProblem(std::string("cannot save the take: ") + exception.what());
    }
    take.json.close();
    take.csv.close();
    saved.error = problem;
    if (saved.error.empty())
        ILX_INFO("Take saved: {} ({} frames)", saved.jsonPath.string(), saved.frameCount);
    else
        ILX_ERROR("Take {}: {}", saved.jsonPath.empty() ? take.jsonPartPath.string() : saved.jsonPath.string(), saved.error);
    return saved;
}

} // namespace oru
