// vornix-replay: plays BVH clips as a live mocap stream over TCP and UDP (see --help).

#include "tools/replay_server/BvhClip.h"
#include "tools/replay_server/ReplayOptions.h"
#include "tools/replay_server/ReplayServer.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

extern "C" void requestStop(int) { stopRequested = 1; }

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the poll returns with EINTR and sees the request
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

} // namespace

int main(int argc, char** argv) {
    using namespace oru::replay;
    std::string error;
    bool helpRequested = false;
    std::optional<ReplayOptions> options = parseReplayOptions(argc, argv, error, helpRequested);
    if (helpRequested) {
        std::fputs(replayHelpText().c_str(), stdout);
        return 0;
    }
    if (!options) {
        std::fprintf(stderr, "vornix-replay: %s\n", error.c_str());
        return 2;
    }

    std::vector<BvhClip> clips;
    for (const std::string& path : options->clipPaths) {
        std::optional<BvhClip> clip = loadBvhClip(path, error);
        if (!clip) {
            std::fprintf(stderr, "vornix-replay: %s\n", error.c_str());
            return 2;
        }
        clips.push_back(std::move(*clip));
    }

    const std::string bindAddress = options->bindAddress;
    ReplayServer server(std::move(*options), std::move(clips));
    if (!server.open(error)) {
        std::fprintf(stderr, "vornix-replay: %s\n", error.c_str());
        return 1;
    }
    installStopHandlers();
    // One line a parent process can wait for and read the chosen ports from.
    std::printf("listening tcp=%s:%d udp=%s:%d\n", bindAddress.c_str(), server.tcpPort(),
                bindAddress.c_str(), server.udpPort());
    std::fflush(stdout);
    server.run(stopRequested);
    return 0;
}
