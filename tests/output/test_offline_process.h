#pragma once

// Test fixture: runs one of the offline programs as a child process, with its standard error
// collected, and stops it when the test is done with it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace oru::test {

class ChildProcess {
public:
    // Starts `executable` with `arguments`; standard output is dropped, standard error kept.
    ChildProcess(const std::string& executable, const std::vector<std::string>& arguments) {
        int errorPipe[2];
        if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
            error_ = std::string("pipe: ") + std::strerror(errno);
            return;
        }
        std::vector<std::string> texts = {executable};
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& text : texts)
            argv.push_back(text.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, errorPipe[1], STDERR_FILENO);
        posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
        const int spawned = posix_spawn(&pid_, executable.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(errorPipe[1]);
        errorFd_ = errorPipe[0];
        if (spawned != 0) {
            pid_ = -1;
            error_ = "cannot start " + executable + ": " + std::strerror(spawned);
        }
    }

    ~ChildProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (errorFd_ >= 0)
            ::close(errorFd_);
    }

    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }

    void signal(int number) {
        if (pid_ > 0)
            ::kill(pid_, number);
    }

    // Waits for the end (collecting standard error) at most `timeout`. The exit code, or -1
    // when the program did not end in time (it is then killed) or ended by a signal.
    int wait(std::chrono::milliseconds timeout) {
        using Clock = std::chrono::steady_clock;
        const auto deadline = Clock::now() + timeout;
        while (errorFd_ >= 0) {
            const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (leftMs <= 0)
                break;
            pollfd readable{errorFd_, POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(leftMs)) <= 0)
                break;
            char buffer[4096];
            const ssize_t got = ::read(errorFd_, buffer, sizeof buffer);
            if (got <= 0) {
                ::close(errorFd_);
                errorFd_ = -1;
                break;
            }
            stderrText_.append(buffer, static_cast<std::size_t>(got));
        }
        if (pid_ <= 0)
            return -1;
        int status = 0;
        while (true) {
            const pid_t done = ::waitpid(pid_, &status, WNOHANG);
            if (done == pid_)
                break;
            if (Clock::now() >= deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, nullptr, 0);
                pid_ = -1;
                return -1;
            }
            ::usleep(2000);
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    const std::string& standardError() const { return stderrText_; }

private:
    pid_t pid_ = -1;
    int errorFd_ = -1;
    std::string error_;
    std::string stderrText_;
};

// Runs a program to its end (at most `timeout`); its exit code and standard error.
struct ProgramRun {
    int exitCode = -1;
    std::string standardError;
};

inline ProgramRun runProgram(const std::string& executable, const std::vector<std::string>& arguments,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    ChildProcess child(executable, arguments);
    ProgramRun run;
    if (!child.started()) {
        run.standardError = child.error();
        return run;
    }
    run.exitCode = child.wait(timeout);
    run.standardError = child.standardError();
    return run;
}

} // namespace oru::test
