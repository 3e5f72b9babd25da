#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vornix::guitest {

// A program started as a user starts it: its own process, a working folder of the caller's
// choice, the caller's environment plus a few variables. Its standard output and error are
// collected (so a chatty program never blocks on a full pipe) while the caller waits for
// something. The process is stopped when this object goes, also when a test fails half-way.
class ProgramProcess {
public:
    using Clock = std::chrono::steady_clock;

    ProgramProcess(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                   const std::filesystem::path& workingDirectory,
                   const std::vector<std::pair<std::string, std::string>>& environment = {});
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess&) = delete;
    ProgramProcess& operator=(const ProgramProcess&) = delete;

    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // When the process was started (just before the fork).
    Clock::time_point startedAt() const { return startedAt_; }

    // Collects output until `done()` holds (checked after each chunk of output and at least
    // every 20 ms) or `deadline` passes, or the program ends; returns done(). Waits on the
    // pipe, it does not poll.
    bool waitUntil(const std::function<bool()>& done, Clock::time_point deadline);
    // Collects output until a line containing `text` arrives; that line, with the time its
    // end arrived, or an empty line on time-out or end.
    std::pair<std::string, Clock::time_point> waitForLine(const std::string& text, Clock::time_point deadline);

    // Everything the program wrote so far.
    const std::string& output() const { return output_; }
    bool running();

    // Asks the program to end (SIGTERM), waits up to 3 s, then kills it. Its status as
    // waitpid gives it, or -1 when it had to be killed.
    int stop();

private:
    bool collect(int timeoutMs);

    pid_t pid_ = -1;
    int outputFd_ = -1;
    bool exited_ = false;
    int status_ = 0;
    std::string output_;
    std::size_t scanned_ = 0;  // waitForLine has looked at output_ up to here
    std::string error_;
    Clock::time_point startedAt_;
};

// A folder laid out as the repository is, with a copy of a program in <root>/build/bin, so
// that the program finds "../../assets" and "../../robots" only beside its executable. With
// `withAssets` <root>/assets and <root>/engine link to the repository's; without, the program
// has no shaders. The copy's path.
std::filesystem::path makeProgramLayout(const std::filesystem::path& root, const std::filesystem::path& program,
                                        const std::filesystem::path& sourceDirectory, bool withAssets);

} // namespace vornix::guitest
