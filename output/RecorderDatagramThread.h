#pragma once

#include "output/UdpSender.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace oru {

// The recorder's sending thread: it owns the recorder's socket during a take and sends each
// handed record as one datagram, in the order handed. Handing a record over costs the
// recording thread a swap of two strings and a wake (a futex call), far less than a send of
// ~22 KB on the loopback, which runs the receiver's side of the stack in the sender's context.
//
// The records wait in a ring of kSlots strings whose capacity is kept, so nothing is
// allocated per frame. The thread runs as a batch thread (no wakeup preemption of the
// recording thread that handed the record over). When the sender is that far behind (a
// recording thread handing a burst of frames after a long editor frame, on a machine too busy
// to run the sender meanwhile), the recording thread waits for a slot, so no datagram is
// lost; only a sender stuck for kFullRingWait refuses the record, which then counts as a
// failed send. The threads wait on an atomic counter or a condition; they never spin.
//
// Threads: begin, hand and end belong to the recording thread; failures are reported on the
// sending thread through the callback given at construction, which must not throw.
class RecorderDatagramThread {
public:
    static constexpr std::size_t kSlots = 8;
    static constexpr std::chrono::milliseconds kFullRingWait{250};
    using FailureCallback = std::function<void(const NetworkResult& result)>;

    explicit RecorderDatagramThread(FailureCallback onFailure);
    ~RecorderDatagramThread();  // sends what is handed, then closes the socket

    RecorderDatagramThread(const RecorderDatagramThread&) = delete;
    RecorderDatagramThread& operator=(const RecorderDatagramThread&) = delete;

    // Takes over `socket` for the datagrams to 127.0.0.1:`port` of a take.
    void begin(UdpSocket socket, std::uint16_t port);
    // Queues `record` (swapped with a sent record's string: `record` comes back with its
    // text unspecified and a capacity kept for reuse). A full ring waits for the sender to
    // free a slot; false when none was freed within kFullRingWait: the record stays with the
    // caller and is not sent.
    bool hand(std::string& record) noexcept;
    // After the records handed so far: closes the socket (network end).
    void end();

    // Waits until every handed record has been sent (tests and benchmarks).
    void waitSent();

private:
    void run() noexcept;
    void wake() noexcept;

    FailureCallback onFailure_;
    std::array<std::string, kSlots> slots_;  // slot i % kSlots holds record i until sent
    std::atomic<std::uint64_t> handed_{0};   // records handed; written by the recording thread
    std::atomic<std::uint64_t> sent_{0};     // records taken out of the ring by the thread
    std::atomic<std::uint32_t> wakes_{0};    // bumped at every hand, begin, end and stop
    std::atomic<bool> handWaits_{false};     // the recording thread waits for a free slot
    std::mutex ringMutex_;                   // with slotFreed_: that wait
    std::condition_variable slotFreed_;
    std::mutex socketMutex_;                 // guards socket_, port_, endAfter_ and quit_
    UdpSocket socket_;
    std::uint16_t port_ = kRobotControllerPort;
    std::uint64_t endAfter_ = UINT64_MAX;    // close the socket once this many are sent
    bool quit_ = false;
    std::thread thread_;
};

} // namespace oru
