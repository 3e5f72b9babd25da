#pragma once

// A small BVH stream server for the Lumivo tests: TCP and UDP on 127.0.0.1, ephemeral ports,
// every wait bounded by a time-out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumivo_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Clamped at 0 because poll treats a negative time-out as "wait forever"; a passed deadline
// becomes an immediate check instead.
inline int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

inline sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// After binding to port 0 the kernel has picked the port; getsockname reads it back, and ntohs
// turns it into host order.
inline std::uint16_t boundPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// A TCP server for one client at a time.
class TcpTestServer {
public:
    TcpTestServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        const sockaddr_in address = loopback(0);
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        ::listen(listener_, 8);
        port_ = boundPort(listener_);
    }
    ~TcpTestServer() {
        closeClient();
        ::close(listener_);
    }
    TcpTestServer(const TcpTestServer&) = delete;
    TcpTestServer& operator=(const TcpTestServer&) = delete;

    std::uint16_t port() const { return port_; }

    // The old client and its buffered bytes are dropped only once a new connection is waiting, so
    // a time-out keeps the current client. Returns false on time-out or a failed accept4.
    bool accept(std::chrono::milliseconds timeout = 2000ms) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
            return false;
        closeClient();
        client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return client_ >= 0;
    }

    bool send(std::string_view text) {
        std::size_t sent = 0;
        while (sent < text.size()) {
            // send may write only part of the text, so the loop resends the rest. MSG_NOSIGNAL
            // makes a closed peer an error return rather than a SIGPIPE.
            const ssize_t n = ::send(client_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }

    // One line from the client (without its LF), or nothing within the time-out.
    std::optional<std::string> readLine(std::chrono::milliseconds timeout = 2000ms) {
        const auto deadline = Clock::now() + timeout;
        // Each pass first serves a buffered line, so bytes after the LF wait for the next call:
        // "a\nb" gives "a" and keeps "b". Each poll gets only the time still left, so several
        // partial reads share one time-out. A closed peer (recv of 0) gives nothing.
        while (true) {
            const std::size_t end = received_.find('\n');
            if (end != std::string::npos) {
                std::string line = received_.substr(0, end);
                received_.erase(0, end + 1);
                return line;
            }
            pollfd waiting{client_, POLLIN, 0};
            if (::poll(&waiting, 1, remainingMs(deadline)) != 1)
                return std::nullopt;
            char buffer[4096];
            const ssize_t n = ::recv(client_, buffer, sizeof(buffer), 0);
            if (n <= 0)
                return std::nullopt;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // Clearing received_ keeps a partial line from the old client out of the next client's lines.
    void closeClient() {
        if (client_ >= 0)
            ::close(client_);
        client_ = -1;
        received_.clear();
    }

private:
    int listener_ = -1;
    int client_ = -1;
    std::uint16_t port_ = 0;
    std::string received_;
};

// A UDP server that answers whoever wrote to it last.
class UdpTestServer {
public:
    UdpTestServer() {
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(0);
        ::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        port_ = boundPort(socket_);
    }
    ~UdpTestServer() { ::close(socket_); }
    UdpTestServer(const UdpTestServer&) = delete;
    UdpTestServer& operator=(const UdpTestServer&) = delete;

    std::uint16_t port() const { return port_; }

    std::optional<std::string> receive(std::chrono::milliseconds timeout = 2000ms) {
        pollfd waiting{socket_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(timeout.count())) != 1)
            return std::nullopt;
        char buffer[65536];
        socklen_t length = sizeof(peer_);
        // peer_ is overwritten with this datagram's sender; send() answers that address. 65536
        // bytes holds any UDP datagram.
        const ssize_t n = ::recvfrom(socket_, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&peer_), &length);
        if (n < 0)
            return std::nullopt;
        return std::string(buffer, static_cast<std::size_t>(n));
    }

    // The next datagram that is not a keep-alive.
    std::optional<std::string> receiveSkippingSubscribes(std::chrono::milliseconds timeout = 2000ms) {
        const auto deadline = Clock::now() + timeout;
        // Each receive gets only the time left, so a stream of keep-alives cannot stretch the wait
        // past the time-out.
        while (auto datagram = receive(std::chrono::milliseconds(remainingMs(deadline))))
            if (*datagram != "@SUBSCRIBE")
                return datagram;
        return std::nullopt;
    }

    bool send(std::string_view text) {
        // True only when the whole text went out as one datagram.
        return ::sendto(socket_, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&peer_), sizeof(peer_)) ==
               static_cast<ssize_t>(text.size());
    }

private:
    int socket_ = -1;
    std::uint16_t port_ = 0;
    sockaddr_in peer_{};
};

// A port on 127.0.0.1 where nothing listens (bound, then released).
inline std::uint16_t closedTcpPort() {
    // Binding to port 0 picks a free port; closing the socket leaves nothing listening there,
    // though nothing reserves the port either.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in address = loopback(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
    const std::uint16_t port = boundPort(fd);
    ::close(fd);
    return port;
}

} // namespace lumivo_test
