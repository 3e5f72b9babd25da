#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>

namespace oru {

// A live part file written through a shared mapping: the recording thread copies a frame into
// the page cache with no system call and no page fault, and a killed process keeps every byte
// copied (the page cache holds it). Another thread (the recorder's disk thread) keeps the file
// extended ahead of the write position with allocated blocks (fallocate), so a mapped page is
// never left without storage (no SIGBUS on a full disk or at a file size limit: the extension
// fails instead, and the frames past the prepared range go through the ordinary write), and
// keeps the next pages writable and present in memory, so the copy costs what a copy costs.
//
// Only the range below preparedEnd() is ever written through the mapping; the file's length
// is that range until the owner cuts it to its text (the zeros after the last frame are what a
// crash leaves: recovery cuts them). The mapping is used only on file systems that overwrite
// allocated blocks in place (ext4, XFS, tmpfs): on a copy-on-write one an overwrite may need
// new blocks, and a mapped write that cannot get them ends the process.
//
// Threads: write() belongs to the recording thread; keepAhead() to the preparing thread;
// stop() to either, under the lock that keepAhead() holds (the recording thread cuts the file
// back only after stop()). Nothing here throws.
class LivePartMapping {
public:
    LivePartMapping() = default;
    ~LivePartMapping();

    LivePartMapping(const LivePartMapping&) = delete;
    LivePartMapping& operator=(const LivePartMapping&) = delete;

    // Maps `fd` (open for reading and writing) and prepares the first `initialBytes` from
    // `fromOffset`. False (the file is left as it was) when the file system or the system does
    // not allow it: every write then goes through the file descriptor.
    bool start(int fd, std::uint64_t fromOffset, std::uint64_t initialBytes);

    // Copies the pieces to `offset` onwards when they lie in the prepared range; false (nothing
    // copied) otherwise. Recording thread.
    bool write(std::uint64_t offset, std::string_view first, std::string_view second, std::string_view third);

    // After the text up to `writtenEnd` has been synced: extends and prepares the range up to
    // `writtenEnd + aheadBytes` and lets go of the pages wholly behind `writtenEnd` (the page
    // cache keeps them). A refused extension (full disk, file size limit) stops the preparing
    // for good. Preparing thread.
    void keepAhead(std::uint64_t writtenEnd, std::uint64_t aheadBytes);

    // No more writes through the mapping and no more preparing; the file keeps its length.
    // Idempotent. The mapping itself goes with close().
    void stop();
    // stop(), then ends the file with `ending` at `textEnd`: copied through the mapping and the
    // file cut after it. A copy needs no new storage and cutting shrinks the file, so this
    // works on a full disk and past a file size limit. False (nothing changed) when that range
    // was not prepared; false with errno when the cut fails.
    bool cutTo(std::uint64_t textEnd, std::string_view ending);
    void close();

    // Bytes from the start of the file that may be written through the mapping.
    std::uint64_t preparedEnd() const { return preparedEnd_.load(std::memory_order_acquire); }
    bool active() const { return base_ != nullptr; }

private:
    bool prepare(std::uint64_t from, std::uint64_t to);

    int fd_ = -1;                       // not owned
    char* base_ = nullptr;              // the mapping of the file from offset 0; null when unused
    std::size_t reservedBytes_ = 0;     // address space reserved for the mapping
    std::mutex mutex_;                  // held while the file is extended or cut
    bool stopped_ = false;              // guarded by mutex_
    std::uint64_t allocatedEnd_ = 0;    // bytes fallocated from the file's start; mutex_
    std::uint64_t releasedEnd_ = 0;     // pages below this are unmapped from memory; mutex_
    std::atomic<std::uint64_t> preparedEnd_{0};
};

} // namespace oru
