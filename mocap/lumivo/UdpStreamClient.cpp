/*
 * Implements the UDP side of StreamClient. connectToServer() binds the local endpoint, connects
 * the socket to the remote one, and repeats kSubscribeLine every kSubscribeIntervalNs. It stops
 * when the first datagram arrives or kConnectTimeoutNs passes, and hands that first datagram to
 * the sink itself. Afterwards onTimer() resubscribes at the same pace until the sink has a
 * skeleton, then every kKeepAliveIntervalNs. Each datagram reaches the sink as one onBytes()
 * followed by onDatagramEnd(). Each queued line goes out as its own datagram.
 */
#include "mocap/lumivo/UdpStreamClient.h"

#include "mocap/lumivo/ControlLine.h"
#include "mocap/lumivo/LinkLog.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace lumivo {
namespace {
constexpr int kMaxDatagramsPerWake = 64;
} // namespace

void UdpStreamClient::sendDatagram(std::string_view text) const {
    // Lost subscribes are repeated by the timer; a refused one shows up on the next read.
    [[maybe_unused]] const ssize_t sent = ::send(socket_.get(), text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

LMXResult UdpStreamClient::connectToServer(LinkSink& sink) {
    const std::string where = addressText(remote_.ipv4NetworkOrder, remote_.port);
    FileDescriptor fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd.valid()) {
        logWarn("[Lumivo] cannot create a UDP socket: {}", errorText(errno));
        return LMX_E_SYSTEM;
    }
    const sockaddr_in local = makeAddress(local_.ipv4NetworkOrder, local_.port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0) {
        logWarn("[Lumivo] cannot bind {}: {}", addressText(local_.ipv4NetworkOrder, local_.port), errorText(errno));
        return LMX_E_BIND_FAILED;
    }
    const sockaddr_in remote = makeAddress(remote_.ipv4NetworkOrder, remote_.port);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof(remote)) != 0) {
        logWarn("[Lumivo] cannot reach {}: {}", where, errorText(errno));
        return LMX_E_CONNECT_FAILED;
    }
    socket_ = std::move(fd);

    // The server has been reached when its first datagram arrives.
    const std::int64_t deadlineNs = steadyNowNs() + kConnectTimeoutNs;
    // 0 makes the first pass send a subscribe at once.
    std::int64_t nextSubscribeNs = 0;
    std::vector<char>& buffer = receiveBuffer_;
    while (true) {
        const std::int64_t nowNs = steadyNowNs();
        if (nowNs >= deadlineNs)
            break;
        if (nowNs >= nextSubscribeNs) {
            sendDatagram(kSubscribeLine);
            nextSubscribeNs = nowNs + kSubscribeIntervalNs;
        }
        pollfd waiting{socket_.get(), POLLIN, 0};
        const int ready =
            ::poll(&waiting, 1, millisecondsUntil(std::min(deadlineNs, nextSubscribeNs), nowNs));
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        const ssize_t received = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        // Any datagram, even an empty one, counts as the server's answer.
        if (received >= 0) {
            logInfo("[Lumivo] {} answered (UDP)", where);
            sink.onBytes(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
            sink.onDatagramEnd();
            // If that datagram already carried a whole header, the timer starts at the keep-alive
            // pace; otherwise it starts at the subscribe pace.
            nextSubscribeNs_ = steadyNowNs() + (sink.hasSkeleton() ? kKeepAliveIntervalNs : kSubscribeIntervalNs);
            return LMX_OK;
        }
        // A connected UDP socket gets ECONNREFUSED once the system learns the port is closed;
        // other errors keep the loop running until the deadline.
        if (errno == ECONNREFUSED) {
            logWarn("[Lumivo] {} is unreachable (UDP port closed)", where);
            // socket_ is emptied on each failure after the move, so it holds no descriptor after a
            // failed start.
            socket_ = FileDescriptor();
            return LMX_E_CONNECT_FAILED;
        }
    }
    logWarn("[Lumivo] no answer from {} within 2 s (UDP)", where);
    socket_ = FileDescriptor();
    return LMX_E_CONNECT_FAILED;
}

StreamClient::ReadResult UdpStreamClient::readAvailable(LinkSink& sink, std::string& detail) {
    std::vector<char>& buffer = receiveBuffer_;
    ReadResult result = ReadResult::Idle;
    // At most 64 datagrams per call, so during a flood the thread still gets back to its wake
    // signal.
    for (int i = 0; i < kMaxDatagramsPerWake; ++i) {
        const ssize_t received = ::recv(socket_.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (received >= 0) {
            sink.onBytes(std::string_view(buffer.data(), static_cast<std::size_t>(received)));
            sink.onDatagramEnd();
            result = ReadResult::Data;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return result;
        if (errno == ECONNREFUSED) {
            detail = "the server's UDP port is closed";
            // A refusal after data in the same call still returns Data; Refused, unlike Lost, may
            // clear later.
            return result == ReadResult::Data ? result : ReadResult::Refused;
        }
        detail = "receiving failed: " + errorText(errno);
        return ReadResult::Lost;
    }
    return result;
}

void UdpStreamClient::enqueue(std::vector<std::string>&& lines) {
    for (std::string& line : lines)
        pending_.push_back(std::move(line));
}

bool UdpStreamClient::flush() {
    while (!pending_.empty()) {
        const std::string& datagram = pending_.front();
        const ssize_t sent = ::send(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        // EAGAIN leaves the datagram at the front for the next POLLOUT.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        // Sent, or refused for now (the server may come back): either way it is done.
        pending_.pop_front();
    }
    // Never returns false: any send failure other than EINTR or EAGAIN just discards that
    // datagram.
    return true;
}

void UdpStreamClient::onTimer(const LinkSink& sink, std::int64_t nowNs) {
    if (nowNs < nextSubscribeNs_)
        return;
    sendDatagram(kSubscribeLine);
    // With a skeleton at now = 10 s the next subscribe is due at 12 s; without one it is due at 11
    // s.
    nextSubscribeNs_ = nowNs + (sink.hasSkeleton() ? kKeepAliveIntervalNs : kSubscribeIntervalNs);
}

void UdpStreamClient::farewell() {
    // Runs after the thread is joined, so this send does not overlap the link thread's own sends.
    sendDatagram(kByeLine);
}

} // namespace lumivo
