#include "tools/stream/StopSignal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace oru::tools {
namespace {

volatile std::sig_atomic_t stopFlag = 0;
int pipeFds[2] = {-1, -1};

extern "C" void onStopSignal(int) {
    const int savedErrno = errno;  // the interrupted code may be reading errno
    stopFlag = 1;
    const char byte = 1;
    // Non-blocking: once the pipe holds a byte, further signals need not add any.
    [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], &byte, 1);
    errno = savedErrno;
}

} // namespace

bool installStopSignals() {
    if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (::sigaction(SIGINT, &action, nullptr) != 0 || ::sigaction(SIGTERM, &action, nullptr) != 0)
        return false;
    std::signal(SIGPIPE, SIG_IGN);
    return true;
}

bool stopRequested() { return stopFlag != 0; }

int stopSignalFd() { return pipeFds[0]; }

bool waitForStop(std::chrono::steady_clock::time_point deadline) {
    using namespace std::chrono;
    while (!stopRequested()) {
        const auto now = steady_clock::now();
        if (now >= deadline) return false;
        // Rounded up, so the wait never ends just short of the deadline and comes round again.
        const long long leftMs = duration_cast<milliseconds>(deadline - now).count() + 1;
        pollfd watched{pipeFds[0], POLLIN, 0};
        ::poll(&watched, 1, static_cast<int>(std::min<long long>(leftMs, 60000)));
    }
    return true;
}

} // namespace oru::tools
