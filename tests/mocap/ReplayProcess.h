#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace oru::test {

// The replay server (vornix-replay) as a child process on 127.0.0.1 with free ports. The
// child is stopped when this object goes, also when a test fails half-way.
class ReplayProcess {
public:
    // Starts `executable` with `arguments` plus "--tcp-port 0 --udp-port 0" and waits (at most
    // 5 s) for the line that gives the ports. started() tells whether that worked.
    ReplayProcess(const std::string& executable, const std::vector<std::string>& arguments);
    ~ReplayProcess();

    ReplayProcess(const ReplayProcess&) = delete;
    ReplayProcess& operator=(const ReplayProcess&) = delete;

    bool started() const { return tcpPort_ > 0 && udpPort_ > 0; }
    const std::string& error() const { return error_; }
    int tcpPort() const { return tcpPort_; }
    int udpPort() const { return udpPort_; }

    // Ends the server at once, as a crash would (SIGKILL), and reaps it.
    void kill();
    // Asks the server to stop (SIGTERM), waits up to 2 s, then kills it. Returns its exit
    // status as waitpid gives it, or -1 when it had to be killed.
    int stop();

private:
    pid_t pid_ = -1;
    int tcpPort_ = 0;
    int udpPort_ = 0;
    std::string error_;
};

} // namespace oru::test
