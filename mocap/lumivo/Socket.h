#pragma once

#include <cstdint>
#include <string>

struct sockaddr_in;

namespace lumivo {

// An owned file descriptor (socket or eventfd), closed on destruction.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();

private:
    int fd_ = -1;
};

sockaddr_in makeAddress(std::uint32_t ipv4NetworkOrder, std::uint16_t port);

// "a.b.c.d:port" for log lines.
std::string addressText(std::uint32_t ipv4NetworkOrder, std::uint16_t port);

// errno as text, thread-safe.
std::string errorText(int error);

// Milliseconds left until a steady-clock deadline, rounded up, at least 0: poll()'s time-out.
int millisecondsUntil(std::int64_t deadlineNs, std::int64_t nowNs);
std::int64_t steadyNowNs();

// An eventfd that wakes a poll() loop.
class WakeSignal {
public:
    WakeSignal();
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }
    void raise() const;
    void drain() const;

private:
    FileDescriptor fd_;
};

} // namespace lumivo
