// vornix-stream: the streaming worker without a window (see --help).

#include "app/AppSettings.h"
#include "engine/src/core/Clock.h"
#include "engine/src/core/FileUtil.h"
#include "output/PreviewWorker.h"
#include "tools/stream/StopSignal.h"
#include "tools/stream/StreamOptions.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

namespace {

void printError(const std::string& message) {
    std::fputs(("vornix-stream: " + message + "\n").c_str(), stderr);
    std::fflush(stderr);
}

// The settings file beside the executable (created with first-run values when missing), or
// the one named on the command line, with the command line's overrides.
bool readSettings(const oru::tools::StreamOptions& options, oru::AppSettings& settings) {
    if (options.settingsFile) {
        try {
            settings = oru::settingsFromJsonText(ilx::readTextFile(*options.settingsFile));
        } catch (const std::exception& error) {
            printError("settings file " + options.settingsFile->string() + " not read: " + error.what());
            return false;
        }
    } else if (!oru::loadSettings(settings, oru::applicationDirectory())) {
        printError("settings.json beside the executable could not be read (see the log line above)");
        return false;
    }
    if (options.serverIP) settings.serverIP = *options.serverIP;
    if (options.tcpPort) settings.tcpPort = *options.tcpPort;
    if (options.useUdp) settings.useTCP = false;
    if (options.unit) settings.positionUnit = *options.unit;
    return true;
}

std::string statusLine(const oru::PreviewStatus& status, const oru::PreviewStatus& previous) {
    return fmt::format("frames sent {} (+{})  send errors {}  avatar updates {} (+{})  mocap {}  {}",
                       status.framesSent, status.framesSent - previous.framesSent, status.sendErrors,
                       status.avatarUpdates, status.avatarUpdates - previous.avatarUpdates,
                       oru::toString(status.mocap), oru::toString(status.state));
}

} // namespace

int main(int argc, char** argv) {
    std::string error;
    bool helpRequested = false;
    const std::optional<oru::tools::StreamOptions> options =
        oru::tools::parseStreamOptions(argc, argv, error, helpRequested);
    if (helpRequested) {
        std::fputs(oru::tools::streamHelpText().c_str(), stdout);
        return 0;
    }
    if (!options) {
        printError(error + " (--help explains the options)");
        return 2;
    }
    if (!oru::tools::installStopSignals()) {
        printError("signal handlers could not be installed");
        return 1;
    }
    ilx::Clock::reset();

    oru::AppSettings settings;
    if (!readSettings(*options, settings)) return 1;
    std::printf("vornix-stream: mocap %s %s:%d, project %s, frames to 127.0.0.1:%d\n",
                settings.useTCP ? "TCP" : "UDP", settings.serverIP.c_str(), settings.tcpPort,
                options->projectFolder.string().c_str(), oru::kRobotControllerPort);
    std::fflush(stdout);

    oru::PreviewWorker worker;
    worker.setRootScaleOverride(options->rootScale);
    if (!worker.start(oru::mocapConnectionOptions(settings), options->projectFolder / "retarget.json", error)) {
        printError(error);
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    Clock::time_point nextStatus = Clock::now() + std::chrono::seconds(1);
    oru::PreviewStatus previous;
    bool stoppedBySignal = false;
    while (true) {
        stoppedBySignal = oru::tools::waitForStop(nextStatus);
        if (stoppedBySignal || !worker.running()) break;
        const oru::PreviewStatus status = worker.status();
        std::printf("%s\n", statusLine(status, previous).c_str());
        std::fflush(stdout);
        previous = status;
        nextStatus += std::chrono::seconds(1);
    }

    worker.stop();
    worker.wait();
    const oru::PreviewStatus status = worker.status();
    std::printf("%s\n", statusLine(status, previous).c_str());
    if (status.state == oru::PreviewState::Failed) {
        printError(status.lastError);
        return 1;
    }
    std::printf("vornix-stream: stopped\n");
    return 0;
}
