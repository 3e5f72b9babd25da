#pragma once

#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/Socket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumivo {

inline constexpr std::int64_t kConnectTimeoutNs = 2'000'000'000;  // open's bound
inline constexpr std::int64_t kStallNs = 1'000'000'000;           // silence that counts as a stall
inline constexpr std::size_t kMaxOutgoingBytes = 64 * 1024;

// Receives what the link brings, on the link thread (or in start(), before the thread runs).
class LinkSink {
public:
    virtual ~LinkSink() = default;
    virtual void onBytes(std::string_view bytes) = 0;
    virtual void onDatagramEnd() = 0;
    virtual void onLinkError(std::uint32_t code, std::string_view detail) = 0;
    // Whether a header has been accepted (UDP subscribes faster until then).
    virtual bool hasSkeleton() const = 0;
};

// One connection to a server with its own thread: it waits in poll() on the socket and an
// eventfd (to be woken for outgoing lines and for stop), never spinning, and watches for
// stalls. The transports (TcpStreamClient, UdpStreamClient) fill in connecting, reading and
// writing. Nothing thrown on the thread leaves it: it becomes error LMX_ERROR_LINK_INTERNAL.
class StreamClient {
public:
    StreamClient(const StreamClient&) = delete;
    StreamClient& operator=(const StreamClient&) = delete;
    virtual ~StreamClient();

    // Reaches the server within about kConnectTimeoutNs, then starts the thread. LMX_OK or
    // LMX_E_CONNECT_FAILED / LMX_E_BIND_FAILED / LMX_E_SYSTEM.
    LMXResult start(LinkSink& sink);
    // Stops and joins the thread, says goodbye where the transport does; idempotent. Derived
    // classes call it in their destructors.
    void stop();
    // Queues one control line for the server; false when the link is lost or the backlog full.
    bool sendLine(std::string_view line);
    bool lost() const { return lost_; }

protected:
    StreamClient() = default;

    enum class ReadResult {
        Data,    // something arrived
        Idle,    // nothing (yet)
        Lost,    // the connection is gone for good
        Refused, // the peer is unreachable now (UDP); may come back
    };

    virtual LMXResult connectToServer(LinkSink& sink) = 0;
    virtual ReadResult readAvailable(LinkSink& sink, std::string& detail) = 0;
    // Takes over lines from sendLine() (on the link thread).
    virtual void enqueue(std::vector<std::string>&& lines) = 0;
    // Writes what it can without blocking; false when the connection broke.
    virtual bool flush() = 0;
    virtual bool wantsWrite() const = 0;
    // A transport timer (UDP keep-alive): the next deadline and what to do at it.
    virtual std::int64_t timerDeadlineNs(const LinkSink&) const { return INT64_MAX; }
    virtual void onTimer(const LinkSink&, std::int64_t /*nowNs*/) {}
    // Called once after the thread has been joined.
    virtual void farewell() {}

    FileDescriptor socket_;

private:
    void run(LinkSink& sink);
    void runLoop(LinkSink& sink);

    WakeSignal wake_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> lost_{false};
    bool stopped_ = false;
    std::mutex outgoingMutex_;
    std::vector<std::string> outgoing_;
    std::size_t outgoingBytes_ = 0;
};

} // namespace lumivo
