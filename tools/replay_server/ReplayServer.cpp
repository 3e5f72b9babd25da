/*
 * Runs a single-threaded poll loop that streams BVH frames to TCP connections and UDP subscribers
 * and answers their commands. All clients share one playback position (clipIndex_, frameIndex_),
 * which playFrame advances once per frame interval. Each Client keeps its own outbox, inbox and
 * frame count, plus the clip whose header it last got. Command replies wait in pendingReplies_,
 * keyed by due time, until sendDueReplies sends them. A dropped client is only marked closing and
 * its socket closed; removeClosingClients erases it at the top of the next pass, so a Client& held
 * within one pass stays valid.
 */
#include "tools/replay_server/ReplayServer.h"

#include "tools/replay_server/FaultLines.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace oru::replay {

namespace {

constexpr size_t kMaxIncomingLineBytes = 64 * 1024;     // control lines are short
constexpr size_t kMaxOutboxBytes = 16 * 1024 * 1024;    // a client this far behind is dropped
constexpr size_t kOverlongTcpLineBytes = 1024 * 1024 + 4096;  // beyond the clients' 1 MiB
constexpr size_t kOverlongUdpLineBytes = 65000;         // about the largest datagram
constexpr size_t kGarbageLineBytes = 200;
constexpr int kTooManyJoints = 1100;                    // clients take at most 1024
// A UDP subscriber is forgotten when no non-empty line has come from its address for this long.
constexpr auto kSubscriberSilenceLimit = std::chrono::seconds(6);
// How far the frame clock may lag before run stops trying to catch up.
constexpr auto kFallBehindLimit = std::chrono::milliseconds(500);
// Limits the recv calls per wake, both for one TCP client and for the UDP socket.
constexpr int kMaxReadsPerWake = 64;

std::string addressText(const sockaddr_in& address) {
    // Shows "?" if the address cannot be formatted, so the text is still "?:PORT".
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, ntohs(address.sin_port));
}

bool setNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Reads the port back after bind, so port 0 reports the port the system chose; returns 0 when
// getsockname fails.
int boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

bool sameAddress(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

} // namespace

template <typename... Args>
void ReplayServer::log(fmt::format_string<Args...> format, Args&&... args) const {
    if (options_.quiet) return;
    const std::string line = "vornix-replay: " + fmt::format(format, std::forward<Args>(args)...) + "\n";
    std::fputs(line.c_str(), stderr);
}

ReplayServer::ReplayServer(ReplayOptions options, std::vector<BvhClip> clips)
    : options_(std::move(options)), clips_(std::move(clips)) {}

// dropClient sets fd to -1 after closing it, so no socket is closed twice here.
ReplayServer::~ReplayServer() {
    for (const auto& client : clients_) {
        if (client->fd >= 0) ::close(client->fd);
    }
    if (tcpListenFd_ >= 0) ::close(tcpListenFd_);
    if (udpFd_ >= 0) ::close(udpFd_);
}

bool ReplayServer::open(std::string& error) {
    // frameInterval and playFrame index clips_[clipIndex_] without a check, so an empty list is
    // refused here.
    if (clips_.empty()) {
        error = "no clip to play";
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    if (inet_pton(AF_INET, options_.bindAddress.c_str(), &address.sin_addr) != 1) {
        error = "not an IPv4 address: " + options_.bindAddress;
        return false;
    }

    // If a later step fails, this socket stays open in the member and the destructor closes it.
    tcpListenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (tcpListenFd_ < 0) {
        error = std::string("TCP socket: ") + std::strerror(errno);
        return false;
    }
    const int yes = 1;
    // Lets the port be bound again while old connections on it sit in TIME_WAIT; a failure here is
    // ignored.
    setsockopt(tcpListenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    address.sin_port = htons(static_cast<uint16_t>(options_.tcpPort));
    if (::bind(tcpListenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(tcpListenFd_, 16) != 0 || !setNonBlocking(tcpListenFd_)) {
        // errno comes from whichever of bind, listen or fcntl failed, because the condition stops
        // at the first failure.
        error = fmt::format("TCP {}: {}", addressText(address), std::strerror(errno));
        return false;
    }
    tcpPort_ = boundPort(tcpListenFd_);

    udpFd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (udpFd_ < 0) {
        error = std::string("UDP socket: ") + std::strerror(errno);
        return false;
    }
    address.sin_port = htons(static_cast<uint16_t>(options_.udpPort));
    if (::bind(udpFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        !setNonBlocking(udpFd_)) {
        error = fmt::format("UDP {}: {}", addressText(address), std::strerror(errno));
        return false;
    }
    udpPort_ = boundPort(udpFd_);
    return true;
}

void ReplayServer::run(const volatile std::sig_atomic_t& stopRequested) {
    nextFrameAt_ = Clock::now();
    std::vector<pollfd> pollFds;
    std::vector<uint64_t> pollClientIds;  // the client of each pollFds entry after the first two
    while (stopRequested == 0) {
        Clock::time_point now = Clock::now();
        if (now >= nextFrameAt_) {
            playFrame(now);
            // frameInterval is read after playFrame, so the gap after a clip's last frame uses the
            // next clip's Frame Time. A lag of up to 500 ms is made up by playing one frame per
            // pass; with 10 ms frames, being 700 ms late resets the clock to now + 10 ms.
            nextFrameAt_ += frameInterval();
            // After a suspension the stream goes on from now instead of catching up in a burst.
            if (now - nextFrameAt_ > kFallBehindLimit) nextFrameAt_ = now + frameInterval();
        }
        sendDueReplies(now);
        forgetSilentSubscribers(now);
        // Erases clients marked closing by the steps above or by the previous pass's reads, before
        // their fds would be polled.
        removeClosingClients();

        pollFds.clear();
        pollClientIds.clear();
        pollFds.push_back({tcpListenFd_, POLLIN, 0});
        pollFds.push_back({udpFd_, POLLIN, 0});
        for (const auto& client : clients_) {
            // Subscribers share udpFd_ and are read through it, not polled one by one.
            if (client->udp) continue;
            // POLLOUT is asked for only while bytes are waiting; asked for always, poll would
            // return at once on any writable socket.
            const bool hasOutput = client->outboxSent < client->outbox.size();
            pollFds.push_back(
                {client->fd, static_cast<short>(POLLIN | (hasOutput ? POLLOUT : 0)), 0});
            pollClientIds.push_back(client->id);
        }

        Clock::time_point wakeAt = nextFrameAt_;
        // The first pending reply, which sendDueReplies also treats as the earliest.
        if (!pendingReplies_.empty()) wakeAt = std::min(wakeAt, pendingReplies_.begin()->first);
        now = Clock::now();
        // Rounded up, so the poll never returns before the deadline and loops without work.
        const auto waitNs = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - now);
        const int64_t timeoutMs =
            waitNs.count() <= 0 ? 0 : std::min<int64_t>((waitNs.count() + 999'999) / 1'000'000, 1000);
        const int ready = ::poll(pollFds.data(), pollFds.size(), static_cast<int>(timeoutMs));
        if (ready < 0) {
            if (errno == EINTR) continue;
            log("poll failed: {}", std::strerror(errno));
            return;
        }
        if (ready == 0) continue;
        if (pollFds[0].revents & POLLIN) acceptTcpClients();
        if (pollFds[1].revents & POLLIN) readUdpDatagrams();
        for (size_t i = 2; i < pollFds.size(); ++i) {
            // Looked up by id and skipped if dropped earlier in this pass, for example by a
            // broadcast reply that pushed its outbox past the limit.
            Client* client = findClient(pollClientIds[i - 2]);
            if (client == nullptr || client->closing) continue;
            const short events = pollFds[i].revents;
            // Hangup and error also go to the read, where recv returns 0 or fails and the client
            // is dropped.
            if (events & (POLLIN | POLLHUP | POLLERR)) readTcpClient(*client);
            if (!client->closing && (events & POLLOUT)) flushTcpClient(*client);
        }
    }
    log("stopping");
}

ReplayServer::Clock::duration ReplayServer::frameInterval() const {
    // Example: a Frame Time of 1/120 s at rate 2 gives about 4.17 ms.
    const double seconds = clips_[clipIndex_].frameTimeS / options_.rate;
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

void ReplayServer::acceptTcpClients() {
    while (true) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const int fd = ::accept4(tcpListenFd_, reinterpret_cast<sockaddr*>(&peer), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // EAGAIN ends the draining of the backlog; any other failure is logged and also ends
            // it for this wake.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                log("accept failed: {}", std::strerror(errno));
            }
            return;
        }
        // Refused connections are accepted and closed at once, and the loop goes on draining the
        // backlog.
        if (clientCount() >= options_.maxClients) {
            log("TCP {} refused: {} clients already", addressText(peer), options_.maxClients);
            ::close(fd);
            continue;
        }
        auto client = std::make_unique<Client>();
        client->id = nextClientId_++;
        client->fd = fd;
        client->address = peer;
        log("TCP client {} from {}", client->id, addressText(peer));
        // The header goes out at once, so the client has it before the first frame.
        sendHeaderTo(*client);
        clients_.push_back(std::move(client));
    }
}

void ReplayServer::readTcpClient(Client& client) {
    char buffer[16 * 1024];
    // A bounded number of reads per wake, so a client that floods the server cannot keep
    // the frames of the others waiting.
    for (int reads = 0; reads < kMaxReadsPerWake && !client.closing; ++reads) {
        const ssize_t received = ::recv(client.fd, buffer, sizeof buffer, 0);
        if (received == 0) {
            dropClient(client, "closed by the client");
            return;
        }
        if (received < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            if (errno == EINTR) continue;
            dropClient(client, std::strerror(errno));
            return;
        }
        std::string_view data(buffer, static_cast<size_t>(received));
        // Splits on CR or LF, so CRLF leaves an empty line, which handleControlLine ignores
        // because it does not start with '@'. A partial line waits in inbox for the next read.
        while (!data.empty() && !client.closing) {
            const size_t lineEnd = data.find_first_of("\r\n");
            if (lineEnd == std::string_view::npos) {
                if (!client.skippingLine) client.inbox.append(data);
                // Past 64 KiB the partial line is thrown away, and skippingLine discards the rest
                // of it up to the next line end, with a single log line.
                if (client.inbox.size() > kMaxIncomingLineBytes) {
                    log("client {}: incoming line too long, skipped", client.id);
                    client.inbox.clear();
                    client.skippingLine = true;
                }
                break;
            }
            if (!client.skippingLine) {
                client.inbox.append(data.substr(0, lineEnd));
                // A line that crosses the limit only with its last piece is dropped without a log
                // line.
                if (client.inbox.size() <= kMaxIncomingLineBytes) handleControlLine(client, client.inbox);
            }
            client.inbox.clear();
            client.skippingLine = false;
            data.remove_prefix(lineEnd + 1);
        }
    }
}

void ReplayServer::flushTcpClient(Client& client) {
    while (client.outboxSent < client.outbox.size()) {
        const ssize_t sent = ::send(client.fd, client.outbox.data() + client.outboxSent,
                                    client.outbox.size() - client.outboxSent, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            if (errno == EINTR) continue;
            dropClient(client, std::strerror(errno));
            return;
        }
        client.outboxSent += static_cast<size_t>(sent);
    }
    // Sent bytes are cut from the front only once they are more than half the outbox: with 1000
    // queued, 600 sent leaves 400, while 300 sent keeps all 1000 and the offset.
    if (client.outboxSent == client.outbox.size()) {
        client.outbox.clear();
        client.outboxSent = 0;
    } else if (client.outboxSent > client.outbox.size() / 2) {
        client.outbox.erase(0, client.outboxSent);
        client.outboxSent = 0;
    }
}

void ReplayServer::readUdpDatagrams() {
    std::vector<char>& buffer = datagramBuffer_;
    const Clock::time_point now = Clock::now();
    for (int reads = 0; reads < kMaxReadsPerWake; ++reads) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        const ssize_t received = ::recvfrom(udpFd_, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&peer), &length);
        if (received < 0) {
            if (errno == EINTR) continue;
            // EAGAIN ends the batch; other errors (an ICMP report of an earlier send) are
            // about one datagram, not about the socket.
            if (errno == EAGAIN || errno == EWOULDBLOCK) return;
            continue;
        }
        std::string_view data(buffer.data(), static_cast<size_t>(received));
        // Null when the sender has no live subscription; from such an address, every line except
        // "@SUBSCRIBE" is ignored.
        Client* client = findUdpClient(peer);
        while (!data.empty()) {
            const size_t lineEnd = data.find_first_of("\r\n");
            const std::string_view line = data.substr(0, lineEnd);
            // npos ends the datagram, so its last line need not end in CR or LF.
            data.remove_prefix(lineEnd == std::string_view::npos ? data.size() : lineEnd + 1);
            if (line.empty()) continue;
            if (line == "@SUBSCRIBE") {
                // A repeated "@SUBSCRIBE" from a subscribed address only refreshes lastHeard
                // below.
                if (client == nullptr) {
                    if (clientCount() >= options_.maxClients) {
                        log("UDP {} refused: {} clients already", addressText(peer),
                                   options_.maxClients);
                        continue;
                    }
                    auto newClient = std::make_unique<Client>();
                    newClient->id = nextClientId_++;
                    newClient->udp = true;
                    newClient->address = peer;
                    client = newClient.get();
                    clients_.push_back(std::move(newClient));
                    log("UDP subscriber {} at {}", client->id, addressText(peer));
                    sendHeaderTo(*client);
                }
            } else if (line == "@BYE") {
                if (client != nullptr) dropClient(*client, "said bye");
                // Later lines of the same datagram then count as coming from an unknown sender; a
                // "@SUBSCRIBE" among them creates a new subscriber.
                client = nullptr;
            } else if (client != nullptr) {
                handleControlLine(*client, line);
            }
            // Also sets the first lastHeard of a subscriber created above.
            if (client != nullptr) client->lastHeard = now;
        }
    }
}

void ReplayServer::handleControlLine(Client& client, std::string_view line) {
    if (!line.starts_with('@')) return;  // a plain BVH client may send anything; ignored
    const std::optional<ClientCommand> command = parseCommandLine(line);
    if (!command) {
        // At most 80 bytes of the line reach the log.
        log("client {}: ignored line \"{}\"", client.id, line.substr(0, 80));
        return;
    }
    log("client {}: command {} kind {} param {}", client.id, command->id, command->kind,
               command->param);
    // Example: a capture command (kind 0) with a 2 s capture queues a notice and a result due now
    // and two notices due at now + 2000 ms.
    const ScriptTiming timing{options_.calibrationStepMs, options_.captureSeconds};
    const Clock::time_point now = Clock::now();
    for (ScriptedReply& reply : repliesForCommand(*command, timing)) {
        pendingReplies_.emplace(now + std::chrono::milliseconds(reply.delayMs),
                                PendingReply{client.id, std::move(reply.line), reply.toAllClients});
    }
    // Sends the replies already due, so a zero-delay result leaves in the same pass.
    sendDueReplies(now);
}

void ReplayServer::sendDueReplies(Clock::time_point now) {
    while (!pendingReplies_.empty() && pendingReplies_.begin()->first <= now) {
        // Removed before sending, so each reply goes out once.
        const PendingReply reply = std::move(pendingReplies_.begin()->second);
        pendingReplies_.erase(pendingReplies_.begin());
        // Broadcasts go to every live client of either transport; a directed reply to a client
        // that is gone is dropped.
        if (reply.toAllClients) {
            for (const auto& client : clients_) {
                if (!client->closing) sendText(*client, reply.line + "\n");
            }
        } else if (Client* client = findClient(reply.clientId); client && !client->closing) {
            sendText(*client, reply.line + "\n");
        }
    }
}

void ReplayServer::playFrame(Clock::time_point now) {
    for (const auto& client : clients_) {
        // A stalled client skips the frames of its stall; it does not get them later.
        if (!client->closing && now >= client->stallUntil) sendFrameTo(*client, now);
    }
    // Advances the shared position once per frame for all clients; after the last frame the next
    // clip starts, and a single clip loops on itself.
    if (++frameIndex_ >= clips_[clipIndex_].frameCount()) {
        frameIndex_ = 0;
        clipIndex_ = (clipIndex_ + 1) % static_cast<int>(clips_.size());
    }
}

void ReplayServer::sendFrameTo(Client& client, Clock::time_point now) {
    const BvhClip& clip = clips_[clipIndex_];
    // A new header is sent only when the clip's hierarchy differs from the last one sent, so clips
    // with equal hierarchies play on without one.
    if (client.headerClip < 0 || clips_[client.headerClip].hierarchyText != clip.hierarchyText) {
        sendHeaderTo(client);
    }
    const FaultOptions& faults = options_.faults;
    // Counts from 1, so a fault set to 0 never fires. Each number comes up once per Client, so
    // each fault fires once per connection or subscription.
    const int64_t frameNumber = ++client.framesSent;
    if (frameNumber == faults.overlongAtFrame) {
        log("client {}: overlong line", client.id);
        sendText(client, overlongLine(client.udp ? kOverlongUdpLineBytes : kOverlongTcpLineBytes) + "\n");
    }
    const std::string& frameLine = clip.frameLines[frameIndex_];
    // A middle value, so that a client cannot get away with checking the ends only.
    const size_t faultyValue = static_cast<size_t>(clip.channelCount / 2);
    // When several faults share a frame number, garbage wins over nan, and nan wins over 1e30.
    if (frameNumber == faults.garbageAtFrame) {
        log("client {}: garbage in place of frame {}", client.id, frameNumber);
        sendText(client, garbageLine(kGarbageLineBytes, garbageSeed_++) + "\n");
    } else if (frameNumber == faults.nanAtFrame) {
        log("client {}: nan in frame {}", client.id, frameNumber);
        sendText(client, frameWithValueReplaced(frameLine, faultyValue, "nan") + "\n");
    } else if (frameNumber == faults.absurdAtFrame) {
        log("client {}: 1e30 in frame {}", client.id, frameNumber);
        sendText(client, frameWithValueReplaced(frameLine, faultyValue, "1e30") + "\n");
    } else {
        sendText(client, frameLine + "\n");
    }
    if (frameNumber == faults.stallAtFrame) {
        log("client {}: stalling {} s", client.id, faults.stallSeconds);
        client.stallUntil = now + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(faults.stallSeconds));
    }
    // Comes last, so the frame of that number is still sent before the drop.
    if (frameNumber == faults.dropAfterFrames) dropClient(client, "dropped on request");
}

void ReplayServer::sendHeaderTo(Client& client) {
    const BvhClip& clip = clips_[clipIndex_];
    // Only the first header a client gets is preceded by the oversized one; later clip changes
    // send the real header alone.
    if (client.headerClip < 0 && options_.faults.tooManyJoints) {
        log("client {}: header of {} joints", client.id, kTooManyJoints);
        sendText(client, headerWithJoints(kTooManyJoints, clip.frameTimeS));
    }
    sendText(client, clip.headerText);
    client.headerClip = clipIndex_;
}

void ReplayServer::sendText(Client& client, std::string_view text) {
    if (client.closing) return;
    if (client.udp) {
        // Each text goes out as one datagram, so a header or a frame is never split across
        // datagrams.
        const ssize_t sent = ::sendto(udpFd_, text.data(), text.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&client.address),
                                      sizeof client.address);
        // A full socket buffer loses the datagram, as the network could; the stream goes on.
        if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ECONNREFUSED) {
            log("UDP send to {} failed: {}", addressText(client.address), std::strerror(errno));
        }
        return;
    }
    // If the unsent bytes plus the new text exceed 16 MiB, the client is dropped instead of
    // queueing the text.
    if (client.outbox.size() - client.outboxSent + text.size() > kMaxOutboxBytes) {
        dropClient(client, "too far behind");
        return;
    }
    client.outbox.append(text);
    // Writes at once; whatever the socket does not take waits for POLLOUT.
    flushTcpClient(client);
}

void ReplayServer::forgetSilentSubscribers(Clock::time_point now) {
    for (const auto& client : clients_) {
        // More than 6 s since lastHeard drops the subscriber; it has to keep sending some line to
        // stay subscribed.
        if (client->udp && !client->closing && now - client->lastHeard > kSubscriberSilenceLimit) {
            dropClient(*client, "silent");
        }
    }
}

void ReplayServer::dropClient(Client& client, std::string_view why) {
    if (client.closing) return;
    log("{} client {} gone: {}", client.udp ? "UDP" : "TCP", client.id, why);
    client.closing = true;
    if (client.fd >= 0) {
        ::close(client.fd);
        client.fd = -1;
    }
}

void ReplayServer::removeClosingClients() {
    std::erase_if(clients_, [](const std::unique_ptr<Client>& client) { return client->closing; });
}

ReplayServer::Client* ReplayServer::findClient(uint64_t id) {
    for (const auto& client : clients_) {
        if (client->id == id) return client.get();
    }
    return nullptr;
}

ReplayServer::Client* ReplayServer::findUdpClient(const sockaddr_in& address) {
    for (const auto& client : clients_) {
        // Skips closing clients, so an address dropped in this pass can subscribe again as a new
        // client.
        if (client->udp && !client->closing && sameAddress(client->address, address)) {
            return client.get();
        }
    }
    return nullptr;
}

int ReplayServer::clientCount() const {
    // Dropped clients stop counting at once, which frees their slot under maxClients.
    return static_cast<int>(std::count_if(clients_.begin(), clients_.end(),
                                          [](const auto& client) { return !client->closing; }));
}

} // namespace oru::replay
