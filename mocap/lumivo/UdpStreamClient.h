#pragma once

#include "mocap/lumivo/LinkSettings.h"
#include "mocap/lumivo/StreamClient.h"

#include <deque>
#include <string>
#include <vector>

namespace lumivo {

inline constexpr std::int64_t kSubscribeIntervalNs = 1'000'000'000; // until a header arrived
inline constexpr std::int64_t kKeepAliveIntervalNs = 2'000'000'000; // after
inline constexpr std::size_t kMaxDatagramBytes = 65536;              // more than any IPv4 UDP payload

// The stream over UDP: bind the local end, subscribe at the remote end, take one datagram at a
// time. The socket is connected to the server, so datagrams from anyone else never arrive and
// an unreachable port is reported by the system.
class UdpStreamClient final : public StreamClient {
public:
    UdpStreamClient(const Endpoint& remote, const Endpoint& local) : remote_(remote), local_(local) {}
    ~UdpStreamClient() override { stop(); }

private:
    LMXResult connectToServer(LinkSink& sink) override;
    ReadResult readAvailable(LinkSink& sink, std::string& detail) override;
    void enqueue(std::vector<std::string>&& lines) override;
    bool flush() override;
    bool wantsWrite() const override { return !pending_.empty(); }
    std::int64_t timerDeadlineNs(const LinkSink&) const override { return nextSubscribeNs_; }
    void onTimer(const LinkSink& sink, std::int64_t nowNs) override;
    void farewell() override;

    void sendDatagram(std::string_view text) const;

    Endpoint remote_;
    Endpoint local_;
    std::deque<std::string> pending_; // datagrams not yet sent, link thread only
    std::int64_t nextSubscribeNs_ = 0;
    std::vector<char> receiveBuffer_ = std::vector<char>(kMaxDatagramBytes);
};

} // namespace lumivo
