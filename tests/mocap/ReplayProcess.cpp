/*
 * Starts a server executable as a child process with both ports set to 0, reads the first line it
 * prints on standard output through a pipe to learn the TCP and UDP ports it bound, and ends the
 * child when the object is destroyed. The constructor fills either the two ports or error_, so
 * started() and error() are read after construction. stop() sends SIGTERM and falls back to
 * kill(); both set pid_ to -1, so a later call, including the one from the destructor, does
 * nothing.
 */
#include "tests/mocap/ReplayProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <charconv>
#include <string_view>
#include <thread>

// Handed to posix_spawn so the child inherits the test's environment.
extern char** environ;

namespace oru::test {

namespace {

using Clock = std::chrono::steady_clock;

// The port of "<key>ADDRESS:PORT" in the line, 0 when there is none.
int portAfter(std::string_view line, std::string_view key) {
    const size_t start = line.find(key);
    if (start == std::string_view::npos) return 0;
    const size_t colon = line.find(':', start);
    if (colon == std::string_view::npos) return 0;
    int port = 0;
    // from_chars stops at the first non-digit, such as the space before "udp=", and leaves port at
    // 0 when no digit follows the colon.
    std::from_chars(line.data() + colon + 1, line.data() + line.size(), port);
    return port;
}

} // namespace

ReplayProcess::ReplayProcess(const std::string& executable,
                             const std::vector<std::string>& arguments) {
    int outputPipe[2];
    // The pipe's own descriptors are close-on-exec, so the child sees the write end only as its
    // duplicated standard output.
    if (pipe2(outputPipe, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<std::string> argumentTexts = {executable, "--tcp-port", "0", "--udp-port", "0"};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into argumentTexts, which must stay alive until posix_spawn has returned.
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outputPipe[1], STDOUT_FILENO);
    // The server must not keep the test's own sockets open (a client connection it held
    // would outlive the client's close).
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    const int spawned = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(outputPipe[1]);
    // posix_spawn returns an errno value rather than setting errno, so it goes to strerror
    // directly.
    if (spawned != 0) {
        pid_ = -1;
        ::close(outputPipe[0]);
        error_ = std::string("cannot start ") + executable + ": " + std::strerror(spawned);
        return;
    }

    // The first line: "listening tcp=127.0.0.1:PORT udp=127.0.0.1:PORT".
    std::string line;
    // One 5 s deadline covers all reads, and each poll waits only for the time that is left.
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    while (line.find('\n') == std::string::npos) {
        const auto leftMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (leftMs <= 0) break;
        pollfd readable{outputPipe[0], POLLIN, 0};
        // A timeout or poll error ends the loop, and whatever has been read so far is parsed as it
        // is.
        if (::poll(&readable, 1, static_cast<int>(leftMs)) <= 0) break;
        char buffer[256];
        const ssize_t received = ::read(outputPipe[0], buffer, sizeof buffer);
        // 0 means the child closed its standard output or exited. This is reported only because
        // the parent's write end was closed above.
        if (received <= 0) break;
        line.append(buffer, static_cast<size_t>(received));
    }
    ::close(outputPipe[0]);  // the server writes nothing more to standard output
    tcpPort_ = portAfter(line, "tcp=");
    udpPort_ = portAfter(line, "udp=");
    // The message quotes the text that was read, which may be empty.
    if (!started()) error_ = "the server did not report its ports: \"" + line + "\"";
}

ReplayProcess::~ReplayProcess() { stop(); }

void ReplayProcess::kill() {
    // pid_ is -1 after a failed start or after an earlier stop() or kill().
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int ReplayProcess::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < deadline) {
        int status = 0;
        // WNOHANG is checked every 10 ms for up to 2 s. The status returned is the raw waitpid
        // value, to be read with WIFEXITED and similar macros.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // kill() also reaps the child.
    kill();
    return -1;
}

} // namespace oru::test
