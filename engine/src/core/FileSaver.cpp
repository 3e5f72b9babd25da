/*
 * Writes text files on a single worker thread that starts lazily, so callers hand over a path and
 * text and carry on. save queues a job under the mutex and returns its ticket. run takes jobs in
 * order, writes outside the lock and records a FileSaveOutcome for takeOutcomes. waitUntilWritten
 * and busy watch the same queue and writing flag. The destructor lets the worker finish the queue
 * before joining it.
 */
#include "engine/src/core/FileSaver.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace ilx {

FileSaver::FileSaver(WriteFunction write) : write_(std::move(write)) {
    // An empty function falls back to writeTextFile, so run always has something to call.
    if (!write_)
        write_ = [](const std::filesystem::path& path, std::string_view text) { writeTextFile(path, text); };
}

FileSaver::~FileSaver() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::uint64_t FileSaver::save(std::filesystem::path path, std::string text) {
    std::string key = pathKey(path);
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        // The thread starts on the first save, so a saver that never saves owns no thread.
        // Starting it under the mutex keeps two racing saves from both creating it.
        if (!thread_.joinable())
            thread_ = std::thread([this] { run(); });
        // The waiting older text of this path goes: written after the newer one it would undo it.
        queue_.erase(std::remove_if(queue_.begin(), queue_.end(), [&](const Job& job) { return job.key == key; }),
                     queue_.end());
        // Tickets rise from 1, one per save. A ticket whose job was later replaced by a newer save
        // of the same path never gets an outcome.
        ticket = ++lastTicket_;
        queue_.push_back(Job{std::move(path), std::move(key), std::move(text), ticket});
    }
    wake_.notify_one();
    return ticket;
}

bool FileSaver::waitUntilWritten(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Returns true once the queue is empty and no write is running, or false when the timeout
    // passes first. The condition is checked before waiting, so an idle saver returns at once.
    return written_.wait_for(lock, timeout, [this] { return queue_.empty() && !writing_; });
}

std::vector<FileSaveOutcome> FileSaver::takeOutcomes() {
    std::lock_guard lock(mutex_);
    return std::exchange(outcomes_, {});
}

bool FileSaver::busy() const {
    std::lock_guard lock(mutex_);
    return !queue_.empty() || writing_;
}

void FileSaver::run() noexcept {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty())
            return; // stopping, and everything queued is written
        Job job = std::move(queue_.front());
        queue_.pop_front();
        writing_ = true;
        // The write runs without the lock so save can queue more jobs meanwhile. writing_ keeps
        // busy and waitUntilWritten from treating the empty queue as finished.
        lock.unlock();

        FileSaveOutcome outcome;
        outcome.ticket = job.ticket;
        try {
            outcome.path = std::move(job.path);
            write_(outcome.path, job.text);
            outcome.saved = true;
        } catch (const std::exception& error) {
            outcome.error = error.what();
        } catch (...) {
            outcome.error = "unknown failure writing " + outcome.path.string();
        }
        // A failure is logged and still kept as an outcome. The worker goes on, so later saves
        // still run.
        if (!outcome.saved)
            ILX_ERROR("{}", outcome.error);

        lock.lock();
        writing_ = false;
        try {
            outcomes_.push_back(std::move(outcome));
        } catch (const std::exception& error) {
            ILX_ERROR("The outcome of a save was lost: {}", error.what());
        }
        written_.notify_all();
    }
}

} // namespace ilx
