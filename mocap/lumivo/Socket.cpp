/*
 * Small POSIX helpers for the stream client. They cover an owning file-descriptor wrapper,
 * building and printing IPv4 addresses, and errno text. They also give steady-clock time and poll
 * time-outs, and an eventfd that one thread raises to wake another thread's poll loop.
 */
#include "mocap/lumivo/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace lumivo {

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
    // Without this check, a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileDescriptor::~FileDescriptor() {
    if (fd_ >= 0)
        ::close(fd_);
}

int FileDescriptor::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

sockaddr_in makeAddress(std::uint32_t ipv4NetworkOrder, std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = ipv4NetworkOrder;
    address.sin_port = htons(port);
    return address;
}

std::string addressText(std::uint32_t ipv4NetworkOrder, std::uint16_t port) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = ipv4NetworkOrder;
    inet_ntop(AF_INET, &address, text, sizeof(text));
    return std::string(text) + ":" + std::to_string(port);
}

std::string errorText(int error) {
    char buffer[128] = {};
    // The GNU strerror_r returns the text, which may or may not live in buffer.
    return std::string(strerror_r(error, buffer, sizeof(buffer)));
}

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int millisecondsUntil(std::int64_t deadlineNs, std::int64_t nowNs) {
    if (deadlineNs <= nowNs)
        return 0;
    // Rounding up keeps poll from waking just before the deadline: 1 ns left gives 1 ms, and
    // 1,000,001 ns gives 2 ms.
    const std::int64_t ms = (deadlineNs - nowNs + 999'999) / 1'000'000;
    // The 60 s cap also keeps the 64-bit count within int.
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

// Non-blocking, so raise and drain never stall their caller. If eventfd fails the descriptor is
// -1, which valid reports and start turns into LMX_E_SYSTEM.
WakeSignal::WakeSignal() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

void WakeSignal::raise() const {
    const std::uint64_t one = 1;
    // A full counter (EAGAIN) already means "wake up".
    [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &one, sizeof(one));
}

void WakeSignal::drain() const {
    std::uint64_t count = 0;
    // One read returns the eventfd counter and resets it to zero, so a single drain answers any
    // number of earlier raises.
    [[maybe_unused]] const ssize_t read = ::read(fd_.get(), &count, sizeof(count));
}

} // namespace lumivo
