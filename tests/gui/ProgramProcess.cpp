/*
 * Starts a program in a child process with a chosen argument list, working folder and environment
 * overrides, and keeps the read end of a pipe that carries both its standard output and error.
 * collect reads one chunk at a time into output_; waitUntil calls it in a loop until a condition
 * holds, and waitForLine builds on that to find a line. running reaps the child with a
 * non-blocking waitpid and remembers its status, which stop returns after ending the child with
 * SIGTERM, or with SIGKILL if it outlives the wait. makeProgramLayout copies an executable into a
 * folder tree built for it.
 */
#include "tests/gui/ProgramProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace vornix::guitest {

ProgramProcess::ProgramProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                               const std::filesystem::path& workingDirectory,
                               const std::vector<std::pair<std::string, std::string>>& environment) {
    int pipeFds[2];
    // O_CLOEXEC keeps the pipe ends out of the executed program; dup2 below clears that flag on
    // the new descriptors 1 and 2, so only those survive the exec.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return;
    }
    // Everything the child needs is made before the fork: after it only async-signal-safe calls.
    std::vector<std::string> argumentTexts{executable.string()};
    argumentTexts.insert(argumentTexts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : argumentTexts) argv.push_back(text.data());
    argv.push_back(nullptr);
    std::vector<std::string> environmentTexts;
    // Inherited variables named in `environment` are dropped and their new values appended below:
    // with HOME=/x inherited and {"HOME", "/y"} given, the child sees only HOME=/y.
    for (char** variable = environ; *variable != nullptr; ++variable) {
        const std::string text(*variable);
        bool replaced = false;
        // rfind at position 0 is a prefix test; the added '=' keeps "PATH" from matching
        // "PATHEXT=...".
        for (const auto& [name, value] : environment) replaced |= text.rfind(name + "=", 0) == 0;
        if (!replaced) environmentTexts.push_back(text);
    }
    for (const auto& [name, value] : environment) environmentTexts.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& text : environmentTexts) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string directory = workingDirectory.string();

    startedAt_ = Clock::now();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        // Exit status 126 means the folder could not be entered and 127 that execve failed, so a
        // test can tell these from the program's own codes.
        if (::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    // The write end is closed in both cases, so the parent holds only the read end and read
    // returns 0 once the child and anything it started close theirs.
    if (pid_ < 0) {
        error_ = std::string("fork: ") + std::strerror(errno);
        ::close(pipeFds[0]);
        return;
    }
    outputFd_ = pipeFds[0];
}

ProgramProcess::~ProgramProcess() {
    // stop runs first because its wait still drains output through outputFd_, which must stay open
    // until then.
    stop();
    if (outputFd_ >= 0) ::close(outputFd_);
}

bool ProgramProcess::collect(int timeoutMs) {
    if (outputFd_ < 0) return false;
    pollfd entry{outputFd_, POLLIN, 0};
    // False on time-out or poll error as well as on a closed pipe; only a read that returned bytes
    // gives true.
    if (::poll(&entry, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    const ssize_t got = ::read(outputFd_, buffer, sizeof buffer);
    // A read error is handled like end of file: the pipe is closed and no further output is
    // collected.
    if (got <= 0) {
        // The program closed its output: it ended (or is about to).
        ::close(outputFd_);
        outputFd_ = -1;
        return false;
    }
    output_.append(buffer, static_cast<std::size_t>(got));
    return true;
}

bool ProgramProcess::waitUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // One last check, so a condition that became true with the final chunk is still reported.
        if (left <= 0) return done();
        // With the pipe closed there is nothing to poll, so only the child's exit or the deadline
        // can end the wait.
        if (outputFd_ < 0) {
            if (!running()) return done();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        // Waits at most 20 ms per round so done() is re-checked even when no output arrives.
        collect(static_cast<int>(std::min<long long>(left, 20)));
    }
    return true;
}

std::pair<std::string, ProgramProcess::Clock::time_point> ProgramProcess::waitForLine(const std::string& text,
                                                                                    Clock::time_point deadline) {
    std::string line;
    Clock::time_point arrived;
    waitUntil(
        [&] {
            // Each complete line is tested once: scanned_ moves past lines without `text`, and a
            // partial last line waits for its newline.
            for (std::size_t end; (end = output_.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1) {
                const std::size_t found = output_.find(text, scanned_);
                // The find covers the rest of output_, so a match counts only if it lies before
                // this line's newline.
                if (found != std::string::npos && found < end) {
                    line = output_.substr(scanned_, end - scanned_);
                    arrived = Clock::now();
                    scanned_ = end + 1;
                    return true;
                }
            }
            return false;
        },
        deadline);
    // On time-out or end the line is empty and the time default-constructed; the returned line has
    // no newline.
    return {line, arrived};
}

bool ProgramProcess::running() {
    if (pid_ <= 0 || exited_) return false;
    // Once reaped, the child's status sits in status_ and exited_ keeps waitpid from being called
    // for it again.
    if (::waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}

int ProgramProcess::stop() {
    // Also -1 on a second call, because each stop clears pid_.
    if (pid_ <= 0) return -1;
    if (running()) {
        ::kill(pid_, SIGTERM);
        const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
        // Waiting through waitUntil keeps draining the pipe, so a child that writes while shutting
        // down does not block on a full pipe.
        waitUntil([this] { return !running(); }, deadline);
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status_, 0);
            exited_ = true;
            pid_ = -1;
            return -1;
        }
    }
    pid_ = -1;
    // For a child that ended on its own this is the status running saved earlier.
    return status_;
}

std::filesystem::path makeProgramLayout(const std::filesystem::path& root, const std::filesystem::path& program,
                                        const std::filesystem::path& sourceDirectory, bool withAssets) {
    namespace fs = std::filesystem;
    const fs::path bin = root / "build" / "bin";
    fs::create_directories(bin);
    const fs::path copy = bin / program.filename();
    // An existing copy is replaced, so the same root can be laid out again.
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    if (withAssets) {
        // create_directory_symlink throws if a link already exists at the target, so assets are
        // linked only once per root.
        fs::create_directory_symlink(sourceDirectory / "assets", root / "assets");
        fs::create_directory_symlink(sourceDirectory / "engine", root / "engine");
    }
    return copy;
}

} // namespace vornix::guitest
