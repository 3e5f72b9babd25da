#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oru {

// Where solved frames go: the robot controller on this machine, IPv4 127.0.0.1.
inline constexpr std::uint16_t kRobotControllerPort = 9870;

// An IPv4 datagram socket, owned: closed when destroyed. Each sender (the streaming worker,
// the recorder) owns its own, so no thread ever closes a socket another one is sending on.
class UdpSocket {
public:
#if defined(_WIN32)
    using NativeHandle = std::uintptr_t;  // SOCKET
    static constexpr NativeHandle kNoSocket = ~NativeHandle(0);
#else
    using NativeHandle = int;  // file descriptor
    static constexpr NativeHandle kNoSocket = -1;
#endif

    UdpSocket() = default;
    ~UdpSocket();

    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool isOpen() const { return handle_ != kNoSocket; }
    void close();

private:
    friend struct UdpSocketAccess;
    NativeHandle handle_ = kNoSocket;
    std::uint16_t connectedPort_ = 0;  // destination the socket is connected to; 0 for none
};

// Outcome of a network operation. On failure `errorCode` is the system's error number (errno;
// WSAGetLastError() or the WSAStartup result on Windows) and `message` the line to show, e.g.
// "Failed to send data: 111"; both are 0 and empty on success.
struct NetworkResult {
    int errorCode = 0;
    std::string message;

    bool ok() const { return errorCode == 0 && message.empty(); }
};

// The four sending operations. None of them writes anything or ends the process: a failure
// is returned, and the caller decides how to report it (writeNetworkFailure writes the line).

// Network start: WSAStartup 2.2 on Windows ("WSAStartup failed: <code>"); nothing elsewhere.
NetworkResult startNetwork();

// Socket creation: a new IPv4 UDP socket into `socket` (an open one is closed first).
// "Failed to create socket: <errno>"; on Windows the network is ended again on failure.
NetworkResult createUdpSocket(UdpSocket& socket);

// Datagram send: `payload` as one datagram to 127.0.0.1:`port`, never blocking.
// "Failed to send data: <errno>" on failure: a closed socket (EBADF), a payload too large for
// one datagram (EMSGSIZE), a full send buffer (EAGAIN), or a closed receiving port, which the
// system reports on the send after the one that found it closed (ECONNREFUSED). For that
// report the socket is connected to its destination on the first send (and again when the
// port changes): the system tells an unconnected socket nothing about the receiving end.
NetworkResult sendDatagram(UdpSocket& socket, std::string_view payload,
                           std::uint16_t port = kRobotControllerPort);

// Datagram send to another IPv4 host (a robot controller elsewhere, for playback tools):
// `ipv4Address` in host byte order (0x7f000001 is 127.0.0.1); otherwise as sendDatagram.
NetworkResult sendDatagramTo(const UdpSocket& socket, std::string_view payload, std::uint32_t ipv4Address,
                             std::uint16_t port);

// Network end: closes the socket and, on Windows, calls WSACleanup.
void endNetwork(UdpSocket& socket);

// Writes the result's message and a line end to standard error, as one write; nothing for a
// success.
void writeNetworkFailure(const NetworkResult& result);

} // namespace oru
