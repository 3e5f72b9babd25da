#include "output/LivePartMapping.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace oru {
namespace {

constexpr std::uint64_t kPageBytes = 4096;
// Address space for the mapping: the file is mapped once from its start, so a frame is one
// copy to base + offset. 64 GiB is hours of take; past it frames go through the ordinary write.
constexpr std::size_t kReservedBytes = sizeof(void*) >= 8 ? std::size_t{64} << 30 : std::size_t{256} << 20;
// The file grows in steps of this many allocated bytes: one extension every half second at
// the recorder's pace, and at most this much of zeros after the last frame of a crashed take.
constexpr std::uint64_t kExtendBytes = std::uint64_t{1} << 20;
// Pages behind the write position leave the process's memory in steps of this many bytes.
constexpr std::uint64_t kReleaseBytes = std::uint64_t{1} << 20;

constexpr std::uint64_t pageFloor(std::uint64_t offset) { return offset & ~(kPageBytes - 1); }
constexpr std::uint64_t pageCeil(std::uint64_t offset) { return pageFloor(offset + kPageBytes - 1); }

// File systems that overwrite allocated blocks in place: a mapped page over them never needs
// new storage once fallocate has given it its blocks.
bool overwritesInPlace(int fd) {
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

} // namespace

LivePartMapping::~LivePartMapping() { close(); }

bool LivePartMapping::start(int fd, std::uint64_t fromOffset, std::uint64_t initialBytes) {
    close();
    if (!overwritesInPlace(fd))
        return false;
    void* mapped = ::mmap(nullptr, kReservedBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED)
        return false;
    std::lock_guard lock(mutex_);
    fd_ = fd;
    base_ = static_cast<char*>(mapped);
    reservedBytes_ = kReservedBytes;
    stopped_ = false;
    allocatedEnd_ = 0;
    releasedEnd_ = 0;
    preparedEnd_.store(0, std::memory_order_release);
    prepare(pageFloor(fromOffset), fromOffset + initialBytes);
    return true;
}

bool LivePartMapping::write(std::uint64_t offset, std::string_view first, std::string_view second,
                            std::string_view third) {
    const std::uint64_t bytes = first.size() + second.size() + third.size();
    if (base_ == nullptr || offset + bytes > preparedEnd_.load(std::memory_order_acquire))
        return false;
    char* out = base_ + offset;
    for (const std::string_view piece : {first, second, third}) {
        if (piece.empty())
            continue;
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
    return true;
}

bool LivePartMapping::prepare(std::uint64_t from, std::uint64_t to) {
    to = std::min<std::uint64_t>(pageCeil(to), reservedBytes_);
    if (stopped_ || to <= from)
        return false;
    if (to > allocatedEnd_) {
        // Blocks first, so that no mapped page is ever without storage. A refusal (full disk,
        // file size limit, a file system without fallocate) ends the preparing: the frames
        // past the prepared range go through the ordinary write, which fails, if it must, as
        // a write does and ends the take keeping every frame before.
        const std::uint64_t end = std::min<std::uint64_t>(std::max(to, allocatedEnd_ + kExtendBytes), reservedBytes_);
        int result = 0;
        do {
            result = ::fallocate(fd_, 0, static_cast<off_t>(allocatedEnd_), static_cast<off_t>(end - allocatedEnd_));
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            stopped_ = true;
            return false;
        }
        allocatedEnd_ = end;
        preparedEnd_.store(allocatedEnd_, std::memory_order_release);
    }
    // Writable page table entries for the pages the next frames go to, and one read of each so
    // that the memory behind them is really there (on a virtual machine the host may back a
    // freshly given page only on its first touch, some microseconds a page). Only speed hangs
    // on this: a page not ready is faulted in by the recording thread's copy.
    if (::madvise(base_ + from, to - from, MADV_POPULATE_WRITE) == 0) {
        for (std::uint64_t page = from; page < to; page += kPageBytes)
            static_cast<void>(*static_cast<volatile const char*>(base_ + page));
    }
    return true;
}

void LivePartMapping::keepAhead(std::uint64_t writtenEnd, std::uint64_t aheadBytes) {
    std::lock_guard lock(mutex_);
    if (base_ == nullptr || stopped_)
        return;
    prepare(pageFloor(writtenEnd), writtenEnd + aheadBytes);
    // The page cache keeps what was written: only the process's mapping of it goes.
    const std::uint64_t behind = pageFloor(writtenEnd);
    if (behind >= releasedEnd_ + kReleaseBytes) {
        ::madvise(base_ + releasedEnd_, behind - releasedEnd_, MADV_DONTNEED);
        releasedEnd_ = behind;
    }
}

void LivePartMapping::stop() {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    preparedEnd_.store(0, std::memory_order_release);
}

bool LivePartMapping::cutTo(std::uint64_t textEnd, std::string_view ending) {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    const std::uint64_t prepared = preparedEnd_.exchange(0, std::memory_order_acq_rel);
    if (base_ == nullptr || textEnd + ending.size() > prepared)
        return false;
    if (!ending.empty())
        std::memcpy(base_ + textEnd, ending.data(), ending.size());
    return ::ftruncate(fd_, static_cast<off_t>(textEnd + ending.size())) == 0;
}

void LivePartMapping::close() {
    stop();
    std::lock_guard lock(mutex_);
    if (base_ != nullptr)
        ::munmap(base_, reservedBytes_);
    base_ = nullptr;
    fd_ = -1;
}

} // namespace oru
