#pragma once

// Helpers of the streaming tests: a UDP receiver on 127.0.0.1, free ports, child processes
// (the replay server, the headless programs) and temporary folders. Every wait is bounded.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace oru::test {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline int remainingMs(SteadyClock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    return left > 0 ? static_cast<int>(left) + 1 : 0;
}

inline sockaddr_in loopbackAddress(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

// A port on 127.0.0.1 that nothing listens on: bound by the system's choice, then released.
inline std::uint16_t closedPort(int type) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopbackAddress(0);
    ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// One datagram and the moment it was read.
struct Datagram {
    std::string payload;
    SteadyClock::time_point arrival;
};

// A UDP socket bound on 127.0.0.1, on a given port or on one the system picks.
class UdpReceiver {
public:
    explicit UdpReceiver(std::uint16_t port = 0) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // Room for a few seconds of frames, so a slow test thread loses none.
        const int bufferBytes = 4 << 20;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bufferBytes, sizeof bufferBytes);
        sockaddr_in address = loopbackAddress(port);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~UdpReceiver() { ::close(fd_); }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    bool bound() const { return bound_; }
    std::uint16_t port() const { return port_; }

    // The next datagram, or nothing when none arrives before the deadline.
    std::optional<Datagram> receive(SteadyClock::time_point deadline) {
        while (true) {
            pollfd waiting{fd_, POLLIN, 0};
            const int ready = ::poll(&waiting, 1, remainingMs(deadline));
            if (ready == 0) return std::nullopt;
            if (ready < 0) continue;  // EINTR
            std::string buffer(65536, '\0');
            const ssize_t received = ::recv(fd_, buffer.data(), buffer.size(), 0);
            if (received < 0) continue;
            buffer.resize(static_cast<std::size_t>(received));
            return Datagram{std::move(buffer), SteadyClock::now()};
        }
    }

    // Drops every datagram already waiting.
    void drain() {
        while (receive(SteadyClock::now())) {}
    }

    // Every datagram that arrives within `duration`.
    std::vector<Datagram> receiveFor(SteadyClock::duration duration) {
        const SteadyClock::time_point deadline = SteadyClock::now() + duration;
        std::vector<Datagram> datagrams;
        while (std::optional<Datagram> datagram = receive(deadline)) datagrams.push_back(std::move(*datagram));
        return datagrams;
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    std::uint16_t port_ = 0;
};

// A child process with its standard output (and optionally error) on pipes. The destructor
// ends it: SIGTERM, then SIGKILL if it is still there after a second.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments) {
        int outPipe[2];
        int errPipe[2];
        if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Readable when the child ends, so waiting for it is one poll.
        if (pid_ > 0) pidFd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
        ::close(outPipe[1]);
        ::close(errPipe[1]);
        outFd_ = outPipe[0];
        errFd_ = errPipe[0];
    }
    ~ChildProcess() {
        if (pid_ > 0 && !exitStatus_) {
            ::kill(pid_, SIGTERM);
            if (!waitForExit(SteadyClock::now() + 1s)) {
                ::kill(pid_, SIGKILL);
                waitForExit(SteadyClock::now() + 5s);
            }
        }
        if (outFd_ >= 0) ::close(outFd_);
        if (errFd_ >= 0) ::close(errFd_);
        if (pidFd_ >= 0) ::close(pidFd_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) { if (pid_ > 0 && !exitStatus_) ::kill(pid_, number); }

    // Reads standard output until a line containing `text` has arrived; returns that line.
    std::optional<std::string> waitForLine(std::string_view text, SteadyClock::time_point deadline) {
        while (true) {
            std::size_t lineEnd;
            while ((lineEnd = outBuffer_.find('\n', scanned_)) != std::string::npos) {
                const std::string line = outBuffer_.substr(scanned_, lineEnd - scanned_);
                scanned_ = lineEnd + 1;
                if (line.find(text) != std::string::npos) return line;
            }
            if (!readInto(outFd_, outBuffer_, deadline)) return std::nullopt;
        }
    }

    // Waits for the process to end; its exit code (or 128 + signal) is then exitCode().
    bool waitForExit(SteadyClock::time_point deadline) {
        while (!exitStatus_) {
            int status = 0;
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_) {
                exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (SteadyClock::now() >= deadline) return false;
            if (pidFd_ >= 0) {
                pollfd waiting{pidFd_, POLLIN, 0};
                ::poll(&waiting, 1, remainingMs(deadline));
            } else {
                std::this_thread::sleep_for(10ms);  // no process descriptor: look again shortly
            }
        }
        // Whatever is left in the pipes belongs to the output.
        while (readInto(outFd_, outBuffer_, SteadyClock::now() + 200ms)) {}
        while (readInto(errFd_, errBuffer_, SteadyClock::now() + 200ms)) {}
        return true;
    }
    int exitCode() const { return exitStatus_.value_or(-1); }
    const std::string& output() const { return outBuffer_; }
    const std::string& errorOutput() const { return errBuffer_; }

private:
    static bool readInto(int fd, std::string& buffer, SteadyClock::time_point deadline) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, remainingMs(deadline)) <= 0) return false;
        char chunk[4096];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int pidFd_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string outBuffer_;
    std::string errBuffer_;
    std::size_t scanned_ = 0;
    std::optional<int> exitStatus_;
};

// The replay server on free ports of 127.0.0.1, playing `clips`.
class ReplayServerProcess {
public:
    explicit ReplayServerProcess(const std::vector<std::string>& clips)
        : process_(arguments(clips)) {
        const std::optional<std::string> line = process_.waitForLine("listening", SteadyClock::now() + 5s);
        if (!line) return;
        const std::size_t at = line->find("tcp=127.0.0.1:");
        if (at != std::string::npos) tcpPort_ = std::stoi(line->substr(at + 14));
    }
    bool ready() const { return tcpPort_ > 0; }
    int tcpPort() const { return tcpPort_; }

private:
    static std::vector<std::string> arguments(const std::vector<std::string>& clips) {
        std::vector<std::string> all = {VORNIX_REPLAY_EXE, "--tcp-port", "0", "--udp-port", "0", "--quiet"};
        all.insert(all.end(), clips.begin(), clips.end());
        return all;
    }
    ChildProcess process_;
    int tcpPort_ = 0;
};

// A folder of its own under the system's temporary folder, removed with everything in it.
class TemporaryFolder {
public:
    TemporaryFolder() {
        std::random_device random;
        path_ = std::filesystem::temp_directory_path() /
                ("vornix-streaming-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
        std::filesystem::create_directories(path_);
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace oru::test
