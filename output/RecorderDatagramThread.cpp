#include "output/RecorderDatagramThread.h"

#include <exception>

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace oru {
namespace {

// An indented record of a robot with about thirty joints is ~22 KB: the slots hold that
// without growing.
constexpr std::size_t kSlotCapacity = 32 * 1024;

} // namespace

RecorderDatagramThread::RecorderDatagramThread(FailureCallback onFailure) : onFailure_(std::move(onFailure)) {
    for (std::string& slot : slots_)
        slot.reserve(kSlotCapacity);
    thread_ = std::thread([this] { run(); });
}

RecorderDatagramThread::~RecorderDatagramThread() {
    {
        std::lock_guard lock(socketMutex_);
        quit_ = true;
    }
    wake();
    thread_.join();
    endNetwork(socket_);
}

void RecorderDatagramThread::wake() noexcept {
    wakes_.fetch_add(1, std::memory_order_release);
    wakes_.notify_one();
}

void RecorderDatagramThread::begin(UdpSocket socket, std::uint16_t port) {
    {
        std::lock_guard lock(socketMutex_);
        if (socket_.isOpen())
            endNetwork(socket_);
        socket_ = std::move(socket);
        port_ = port;
        endAfter_ = UINT64_MAX;
    }
    wake();
}

bool RecorderDatagramThread::hand(std::string& record) noexcept {
    const std::uint64_t handed = handed_.load(std::memory_order_relaxed);
    // The slot of record `handed - kSlots` is free once that record is sent.
    if (handed - sent_.load(std::memory_order_acquire) >= kSlots) {
        // The flag and the counter are written and read in opposite orders by the two
        // threads, sequentially consistent, so one of them sees the other's write: either the
        // sender sees the flag and notifies, or the predicate sees the freed slot.
        std::unique_lock lock(ringMutex_);
        handWaits_.store(true, std::memory_order_seq_cst);
        const bool freed = slotFreed_.wait_for(
            lock, kFullRingWait, [&] { return handed - sent_.load(std::memory_order_seq_cst) < kSlots; });
        handWaits_.store(false, std::memory_order_relaxed);
        if (!freed)
            return false;
    }
    slots_[handed % kSlots].swap(record);
    handed_.store(handed + 1, std::memory_order_release);
    wake();
    return true;
}

void RecorderDatagramThread::end() {
    {
        std::lock_guard lock(socketMutex_);
        endAfter_ = handed_.load(std::memory_order_relaxed);
    }
    wake();
}

void RecorderDatagramThread::waitSent() {
    const std::uint64_t handed = handed_.load(std::memory_order_acquire);
    for (std::uint64_t sent = sent_.load(std::memory_order_acquire); sent < handed;
         sent = sent_.load(std::memory_order_acquire))
        sent_.wait(sent, std::memory_order_acquire);
}

void RecorderDatagramThread::run() noexcept {
#if defined(__linux__)
    // A batch thread gets its full share of the CPU but does not preempt the thread that
    // woke it: otherwise, on a busy core, the recording thread's capture would wait for the
    // whole send it handed over. Measured here: the hand-over's median halved, the send's
    // delay after it unchanged. Without it (refused) the thread runs as any other.
    const sched_param batch{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
#endif
    while (true) {
        const std::uint32_t wakesSeen = wakes_.load(std::memory_order_acquire);
        std::uint64_t sent = sent_.load(std::memory_order_relaxed);
        const std::uint64_t handed = handed_.load(std::memory_order_acquire);
        for (; sent < handed; ++sent) {
            NetworkResult result;
            {
                std::lock_guard lock(socketMutex_);
                result = sendDatagram(socket_, slots_[sent % kSlots], port_);
            }
            sent_.store(sent + 1, std::memory_order_seq_cst);
            sent_.notify_all();
            if (handWaits_.load(std::memory_order_seq_cst)) {
                const std::lock_guard lock(ringMutex_);
                slotFreed_.notify_all();
            }
            if (!result.ok()) {
                try {
                    onFailure_(result);
                } catch (const std::exception&) {
                    // Reporting a failed send must not end the sending.
                } catch (...) {
                }
            }
        }
        {
            std::lock_guard lock(socketMutex_);
            if (socket_.isOpen() && sent >= endAfter_) {
                endNetwork(socket_);
                endAfter_ = UINT64_MAX;
            }
            if (quit_ && sent == handed_.load(std::memory_order_acquire))
                return;
        }
        wakes_.wait(wakesSeen, std::memory_order_acquire);
    }
}

} // namespace oru
