/*
 * Implements the TCP side of StreamClient: a non-blocking connect bounded by kConnectTimeoutNs,
 * reads that hand each received chunk to the sink, and writes that join queued lines into one
 * LF-separated buffer. On success the connected descriptor moves into socket_; on failure socket_
 * is left as it was. Unsent bytes stay in pending_, and wantsWrite() reports them so the base loop
 * waits for POLLOUT.
 */
#include "mocap/lumivo/TcpStreamClient.h"

#include "mocap/lumivo/LinkLog.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace lumivo {
namespace {
constexpr std::size_t kReadChunkBytes = 64 * 1024;
// 16 reads of 64 KiB bound one call to 1 MiB before the thread checks its wake signal.
constexpr int kMaxReadsPerWake = 16; // then look at the wake signal again
} // namespace

LMXResult TcpStreamClient::connectToServer(LinkSink&) {
    const std::string where = addressText(server_.ipv4NetworkOrder, server_.port);
    FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        logWarn("[Lumivo] cannot create a TCP socket: {}", errorText(errno));
        return LMX_E_SYSTEM;
    }
    const int one = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one)); // commands go out at once

    const sockaddr_in address = makeAddress(server_.ipv4NetworkOrder, server_.port);
    // A non-blocking connect may finish at once (returning 0) and skip the wait; EINPROGRESS is
    // the case that needs polling.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) {
            logWarn("[Lumivo] cannot connect to {}: {}", where, errorText(errno));
            return LMX_E_CONNECT_FAILED;
        }
        const std::int64_t deadlineNs = steadyNowNs() + kConnectTimeoutNs;
        while (true) {
            pollfd waiting{fd.get(), POLLOUT, 0};
            // The timeout is recomputed from the fixed deadline on each pass, so an EINTR retry
            // does not extend the 2 s bound.
            const int ready = ::poll(&waiting, 1, millisecondsUntil(deadlineNs, steadyNowNs()));
            if (ready > 0)
                break;
            if (ready == 0 || errno != EINTR) {
                logWarn("[Lumivo] no answer from {} within 2 s", where);
                return LMX_E_CONNECT_FAILED;
            }
        }
        int error = 0;
        socklen_t length = sizeof(error);
        // POLLOUT only says the attempt ended; SO_ERROR tells whether it succeeded, for example a
        // refused port reports ECONNREFUSED here.
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            logWarn("[Lumivo] cannot connect to {}: {}", where, errorText(error));
            return LMX_E_CONNECT_FAILED;
        }
    }
    logInfo("[Lumivo] connected to {} (TCP)", where);
    socket_ = std::move(fd);
    return LMX_OK;
}

StreamClient::ReadResult TcpStreamClient::readAvailable(LinkSink& sink, std::string& detail) {
    std::array<char, kReadChunkBytes> buffer;
    ReadResult result = ReadResult::Idle;
    for (int i = 0; i < kMaxReadsPerWake; ++i) {
        const ssize_t received = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received > 0) {
            sink.onBytes(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
            result = ReadResult::Data;
            continue;
        }
        // recv returning 0 is the server's orderly close; chunks already passed to the sink in
        // this call stay delivered.
        if (received == 0) {
            detail = "the server closed the connection";
            return ReadResult::Lost;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return result;
        detail = "connection failed: " + errorText(errno);
        return ReadResult::Lost;
    }
    return result;
}

void TcpStreamClient::enqueue(std::vector<std::string>&& lines) {
    for (const std::string& line : lines) {
        pending_.append(line);
        pending_.push_back('\n');
    }
}

bool TcpStreamClient::flush() {
    while (!pending_.empty()) {
        // MSG_NOSIGNAL makes a broken connection fail with EPIPE instead of raising SIGPIPE.
        const ssize_t sent = ::send(socket_.get(), pending_.data(), pending_.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent > 0) {
            // Partial writes drop only the sent prefix: 100 pending bytes with 60 sent leave 40
            // for the next pass.
            pending_.erase(0, static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true; // the rest goes when the socket can take it (POLLOUT)
        // A zero return or any other error counts as a broken connection.
        return false;
    }
    return true;
}

} // namespace lumivo
