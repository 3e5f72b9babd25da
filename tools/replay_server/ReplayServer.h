#pragma once

#include "tools/replay_server/BvhClip.h"
#include "tools/replay_server/CommandScript.h"
#include "tools/replay_server/ReplayOptions.h"

#include <netinet/in.h>

#include <fmt/format.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace oru::replay {

// Plays clips as a live BVH stream to TCP and UDP clients (docs/mocap-link.md) from one
// thread: every wait is a poll() with a time-out up to the next frame or reply deadline on the
// steady clock, so the server never spins.
class ReplayServer {
public:
    ReplayServer(ReplayOptions options, std::vector<BvhClip> clips);
    ~ReplayServer();

    ReplayServer(const ReplayServer&) = delete;
    ReplayServer& operator=(const ReplayServer&) = delete;

    // Binds the TCP listen socket and the UDP socket. On failure sets `error`.
    bool open(std::string& error);
    int tcpPort() const { return tcpPort_; }
    int udpPort() const { return udpPort_; }

    // Serves until `stopRequested` becomes non-zero (a signal handler sets it; the poll wakes
    // with EINTR or at its next deadline).
    void run(const volatile std::sig_atomic_t& stopRequested);

private:
    using Clock = std::chrono::steady_clock;

    struct Client {
        uint64_t id = 0;
        bool udp = false;
        int fd = -1;                   // TCP: the connection
        sockaddr_in address{};         // the peer
        std::string inbox;             // TCP: bytes of an unfinished incoming line
        bool skippingLine = false;     // TCP: an overlong incoming line is skipped to its end
        std::string outbox;            // TCP: bytes not yet sent
        size_t outboxSent = 0;         // TCP: leading bytes of outbox already sent
        int headerClip = -1;           // clip whose header the client has, -1 for none
        int64_t framesSent = 0;        // frames sent since the client came
        Clock::time_point stallUntil{};  // no frames before this time
        Clock::time_point lastHeard{};   // UDP: last datagram from the client
        bool closing = false;          // removed after the current pass
    };

    struct PendingReply {
        uint64_t clientId = 0;
        std::string line;
        bool toAllClients = false;
    };

    void acceptTcpClients();
    void readTcpClient(Client& client);
    void flushTcpClient(Client& client);
    void readUdpDatagrams();
    void handleControlLine(Client& client, std::string_view line);
    void playFrame(Clock::time_point now);
    void sendFrameTo(Client& client, Clock::time_point now);
    void sendHeaderTo(Client& client);
    void sendText(Client& client, std::string_view text);  // TCP: a stream; UDP: a datagram
    void sendDueReplies(Clock::time_point now);
    void forgetSilentSubscribers(Clock::time_point now);
    void removeClosingClients();
    void dropClient(Client& client, std::string_view why);
    Client* findClient(uint64_t id);
    Client* findUdpClient(const sockaddr_in& address);
    int clientCount() const;
    Clock::duration frameInterval() const;
    // One line on standard error, unless quiet.
    template <typename... Args>
    void log(fmt::format_string<Args...> format, Args&&... args) const;

    ReplayOptions options_;
    std::vector<BvhClip> clips_;
    int tcpListenFd_ = -1;
    int udpFd_ = -1;
    int tcpPort_ = 0;
    int udpPort_ = 0;
    std::vector<std::unique_ptr<Client>> clients_;
    uint64_t nextClientId_ = 1;
    int clipIndex_ = 0;   // the clip playing
    int frameIndex_ = 0;  // the next frame of that clip
    Clock::time_point nextFrameAt_{};
    std::multimap<Clock::time_point, PendingReply> pendingReplies_;  // by due time
    uint32_t garbageSeed_ = 1;
    std::vector<char> datagramBuffer_ = std::vector<char>(65536);  // holds any datagram
};

} // namespace oru::replay
