/*
 * Wraps the platform socket calls in UdpSocket and free functions that return a NetworkResult
 * instead of printing or exiting. UdpSocketAccess is the one friend of UdpSocket. It lets the free
 * functions read the native handle and the cached connected port, and update them, while the class
 * itself offers only isOpen and close. Calls are meant to follow the order startNetwork,
 * createUdpSocket, any number of sends, then endNetwork. On Windows each WSAStartup must be
 * balanced by a WSACleanup. sendDatagram stores the port it connected to inside the socket, so
 * connect runs again only when the port changes.
 */
#include "output/UdpSender.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace oru {

// The const overload returns the handle by value, so sendDatagramTo can work on a const socket
// without reaching the mutable members.
struct UdpSocketAccess {
    static UdpSocket::NativeHandle& handle(UdpSocket& socket) { return socket.handle_; }
    static UdpSocket::NativeHandle handle(const UdpSocket& socket) { return socket.handle_; }
    static std::uint16_t& connectedPort(UdpSocket& socket) { return socket.connectedPort_; }
};

namespace {

// The message ends in the raw number, so ("Failed to send data: ", 111) gives code 111 and "Failed
// to send data: 111", while a zero gives code -1 and a message ending in "0".
NetworkResult failure(const char* what, int errorCode) {
    // A zero error number would read as success; keep the failure visible whatever the system said.
    return {errorCode != 0 ? errorCode : -1, what + std::to_string(errorCode)};
}

#if defined(_WIN32)
// Winsock does not report socket errors through errno, so each platform reads its own error slot
// right after the failing call.
int lastSocketError() { return WSAGetLastError(); }
void closeNative(UdpSocket::NativeHandle handle) { ::closesocket(static_cast<SOCKET>(handle)); }
#else
int lastSocketError() { return errno; }
void closeNative(UdpSocket::NativeHandle handle) { ::close(handle); }
#endif

// Both values go to network byte order, so INADDR_LOOPBACK (0x7f000001 in host order) reaches the
// wire as 127.0.0.1.
sockaddr_in ipv4SocketAddress(std::uint32_t ipv4Address, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(ipv4Address);
    return address;
}

} // namespace

UdpSocket::~UdpSocket() { close(); }

// The moved-from socket is left with kNoSocket and port 0, so its destructor closes nothing.
UdpSocket::UdpSocket(UdpSocket&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoSocket)),
      connectedPort_(std::exchange(other.connectedPort_, 0)) {}

// Without the self check, close() would shut the very handle that is about to be taken over.
UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNoSocket);
        connectedPort_ = std::exchange(other.connectedPort_, 0);
    }
    return *this;
}

// The port is reset even when no handle is open, so a socket created later connects again before
// its first send.
void UdpSocket::close() {
    connectedPort_ = 0;
    if (handle_ != kNoSocket) closeNative(std::exchange(handle_, kNoSocket));
}

// Elsewhere nothing needs starting, and the default result (code 0, empty message) counts as
// success.
NetworkResult startNetwork() {
#if defined(_WIN32)
    WSADATA data;
    const int code = WSAStartup(MAKEWORD(2, 2), &data);
    if (code != 0) return failure("WSAStartup failed: ", code);
#endif
    return {};
}

// close runs first, so a failed creation leaves the socket closed (kNoSocket) rather than holding
// the old handle.
NetworkResult createUdpSocket(UdpSocket& socket) {
    socket.close();
#if defined(_WIN32)
    const SOCKET created = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (created == INVALID_SOCKET) {
        const NetworkResult result = failure("Failed to create socket: ", lastSocketError());
        // This balances the caller's startNetwork, so a failed creation does not leave Winsock
        // started.
        WSACleanup();
        return result;
    }
    UdpSocketAccess::handle(socket) = static_cast<UdpSocket::NativeHandle>(created);
#else
    // Close-on-exec: a program this process starts must not inherit the robot's stream.
    const int created = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (created < 0) return failure("Failed to create socket: ", lastSocketError());
    UdpSocketAccess::handle(socket) = created;
#endif
    return {};
}

NetworkResult sendDatagram(UdpSocket& socket, std::string_view payload, std::uint16_t port) {
    const UdpSocket::NativeHandle handle = UdpSocketAccess::handle(socket);
    std::uint16_t& connectedPort = UdpSocketAccess::connectedPort(socket);
#if defined(_WIN32)
    // The open check comes before connect, so a closed socket reports WSAENOTSOCK rather than
    // whatever connect would say about kNoSocket.
    if (!socket.isOpen()) return failure("Failed to send data: ", WSAENOTSOCK);
    if (connectedPort != port) {
        const sockaddr_in destination = ipv4SocketAddress(INADDR_LOOPBACK, port);
        if (::connect(static_cast<SOCKET>(handle), reinterpret_cast<const sockaddr*>(&destination),
                      sizeof destination) == SOCKET_ERROR) {
            // Clearing the cached port makes the next send try connect again rather than assume a
            // connection that failed.
            connectedPort = 0;
            return failure("Failed to send data: ", lastSocketError());
        }
        connectedPort = port;
    }
    const int sent = ::send(static_cast<SOCKET>(handle), payload.data(), static_cast<int>(payload.size()), 0);
    if (sent == SOCKET_ERROR) return failure("Failed to send data: ", lastSocketError());
#else
    if (!socket.isOpen()) return failure("Failed to send data: ", EBADF);
    if (connectedPort != port) {
        const sockaddr_in destination = ipv4SocketAddress(INADDR_LOOPBACK, port);
        if (::connect(handle, reinterpret_cast<const sockaddr*>(&destination), sizeof destination) != 0) {
            connectedPort = 0;
            return failure("Failed to send data: ", lastSocketError());
        }
        connectedPort = port;
    }
    // A send interrupted by a signal is retried. Every other error, including EAGAIN from
    // MSG_DONTWAIT, ends the loop and is returned.
    ssize_t sent = -1;
    do {
        // MSG_DONTWAIT: a full send buffer is a failed send, never a stalled sender.
        sent = ::send(handle, payload.data(), payload.size(), MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return failure("Failed to send data: ", lastSocketError());
#endif
    return {};
}

// The address is given on every call through sendto, so this function neither reads nor changes
// the cached connected port.
NetworkResult sendDatagramTo(const UdpSocket& socket, std::string_view payload, std::uint32_t ipv4Address,
                             std::uint16_t port) {
    const sockaddr_in destination = ipv4SocketAddress(ipv4Address, port);
    const auto* address = reinterpret_cast<const sockaddr*>(&destination);
#if defined(_WIN32)
    if (!socket.isOpen()) return failure("Failed to send data: ", WSAENOTSOCK);
    const int sent = ::sendto(static_cast<SOCKET>(UdpSocketAccess::handle(socket)), payload.data(),
                              static_cast<int>(payload.size()), 0, address, sizeof destination);
    if (sent == SOCKET_ERROR) return failure("Failed to send data: ", lastSocketError());
#else
    if (!socket.isOpen()) return failure("Failed to send data: ", EBADF);
    ssize_t sent = -1;
    do {
        sent = ::sendto(UdpSocketAccess::handle(socket), payload.data(), payload.size(), MSG_DONTWAIT,
                        address, sizeof destination);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return failure("Failed to send data: ", lastSocketError());
#endif
    return {};
}

// The socket is closed before WSACleanup, because closesocket needs Winsock still started.
void endNetwork(UdpSocket& socket) {
    socket.close();
#if defined(_WIN32)
    WSACleanup();
#endif
}

// The message and its line end are joined into one string so a single fwrite carries the whole
// line. The flush makes it appear at once.
void writeNetworkFailure(const NetworkResult& result) {
    if (result.ok()) return;
    const std::string line = result.message + '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace oru
