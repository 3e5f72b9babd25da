// vornix-stream: the streaming worker without a window (see --help).

#include "app/AppSettings.h"
#include "app/ProjectRobotLeg.h"
#include "engine/src/core/Clock.h"
#include "engine/src/core/FileUtil.h"
#include "output/MotionRecorder.h"
#include "output/PreviewWorker.h"
#include "output/TakeRecovery.h"
#include "retarget/RetargetConfig.h"
#include "tools/stream/StopSignal.h"
#include "tools/stream/StreamOptions.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

// Exit statuses: 0 after a stop by signal, 1 when streaming ended by an error, 2 when it cannot
// start and waiting would not help.
constexpr int kExitFailed = 1;
constexpr int kExitCannotStart = 2;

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

std::string recordingStatus(const oru::MotionRecorderStatus& status) {
    if (!status.recording)
        return status.lastError.empty() ? "  not recording" : "  not recording (" + status.lastError + ")";
    std::string line = fmt::format("  recording {:.1f} s, {} frames, {:.1f} MB", status.elapsedS, status.frameCount,
                                   static_cast<double>(status.bytesWritten) / 1e6);
    if (status.lowSpace && status.freeBytes)
        line += fmt::format("  WARNING: only {:.0f} MB free, less than ten minutes of this take",
                            static_cast<double>(*status.freeBytes) / 1e6);
    return line;
}

// Mends takes an earlier run left as part files, then starts the take. False with the
// reason printed when the folder cannot take one.
bool startRecording(const std::filesystem::path& folder, oru::MotionRecorder& recorder) {
    std::error_code created;
    std::filesystem::create_directories(folder, created);
    if (created) {
        printError("cannot create " + folder.string() + ": " + created.message());
        return false;
    }
    for (const oru::RecoveredTake& take : oru::recoverTakeParts(folder))
        std::printf("vornix-stream: %s\n", take.message.c_str());
    std::string error;
    if (!recorder.start(folder, error)) {
        printError(error);
        return false;
    }
    std::printf("vornix-stream: recording into %s\n", folder.string().c_str());
    return true;
}

// Prints where the takes went (or why they could not end as they should).
void printSavedTakes(oru::MotionRecorder& recorder) {
    recorder.waitForSaves();
    for (const oru::SavedTake& take : recorder.takeSavedTakes()) {
        if (!take.jsonPath.empty())
            std::printf("vornix-stream: take saved: %s%s%s (%llu frames)\n", take.jsonPath.string().c_str(),
                        take.csvPath.empty() ? "" : ", ", take.csvPath.string().c_str(),
                        static_cast<unsigned long long>(take.frameCount));
        if (!take.error.empty())
            printError("take: " + take.error);
    }
    std::fflush(stdout);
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
        return kExitCannotStart;
    }
    if (!oru::tools::installStopSignals()) {
        printError("signal handlers could not be installed");
        return kExitFailed;
    }
    ilx::Clock::reset();

    oru::AppSettings settings;
    if (!readSettings(*options, settings)) return kExitCannotStart;
    std::printf("vornix-stream: mocap %s %s:%d, project %s, frames to 127.0.0.1:%d\n",
                settings.useTCP ? "TCP" : "UDP", settings.serverIP.c_str(), settings.tcpPort,
                options->projectFolder.string().c_str(), oru::kRobotControllerPort);
    std::fflush(stdout);

    // --root-scale auto: the robot's side is known now, the performer's comes with the first
    // update.
    double robotLegM = 0.0;
    if (options->automaticRootScale) {
        oru::RetargetConfig config;
        std::string configText;
        if (oru::readStreamingConfig(options->projectFolder / "retarget.json", configText, error) &&
            oru::readRetargetConfig(configText, config, error))
            robotLegM = oru::projectRobotLegLengthM(options->projectFolder, config, error);
        if (!(robotLegM > 0.0)) {
            printError("--root-scale auto: " + error);
            return kExitCannotStart;
        }
        std::printf("vornix-stream: the robot's leg is %.4f m; the root scale follows the first update\n", robotLegM);
    }

    // The worker streams; the recorder keeps every streamed frame, on the worker's thread,
    // and sends nothing itself.
    std::unique_ptr<oru::MotionRecorder> recorder;
    oru::PreviewWorkerOptions workerOptions;
    if (options->recordFolder) {
        recorder = std::make_unique<oru::MotionRecorder>();
        recorder->setSendDatagrams(false);
        if (!startRecording(*options->recordFolder, *recorder))
            return kExitCannotStart;
        workerOptions.frameStreamed = [&recorder](const oru::Robot& robot) { recorder->capture(robot); };
    }
    // Unattended, the program waits for a mocap server that is not up yet (a robot computer
    // booting, a server restarting) instead of giving up.
    workerOptions.waitForMocapServer = true;
    oru::PreviewWorker worker(workerOptions);
    worker.setRootScaleOverride(options->rootScale);
    worker.setAutomaticRootScale(robotLegM);
    worker.setJointLimiterNotes(false);  // no view shows them here
    if (!worker.start(oru::mocapConnectionOptions(settings), options->projectFolder / "retarget.json", error)) {
        printError(error);
        if (recorder) {
            recorder->stop();
            printSavedTakes(*recorder);
        }
        return kExitCannotStart;
    }
    const std::string waitingLine =
        fmt::format("waiting for the mocap server at {}:{}", settings.serverIP, settings.tcpPort);

    using Clock = std::chrono::steady_clock;
    Clock::time_point nextStatus = Clock::now() + std::chrono::seconds(1);
    oru::PreviewStatus previous;
    bool stoppedBySignal = false;
    while (true) {
        stoppedBySignal = oru::tools::waitForStop(nextStatus);
        if (stoppedBySignal || !worker.running()) break;
        const oru::PreviewStatus status = worker.status();
        const bool waiting = status.mocap == oru::MocapLinkState::Waiting;
        const std::string recording = recorder ? recordingStatus(recorder->status()) : "";
        std::printf("%s%s\n", waiting ? waitingLine.c_str() : statusLine(status, previous).c_str(), recording.c_str());
        std::fflush(stdout);
        previous = status;
        nextStatus += std::chrono::seconds(1);
    }

    worker.stop();
    worker.wait();
    const oru::PreviewStatus status = worker.status();
    std::printf("%s\n", statusLine(status, previous).c_str());
    if (recorder) {
        // The worker has ended: the take ends as Stop ends it, and the names are printed.
        recorder->stop();
        printSavedTakes(*recorder);
    }
    if (status.state == oru::PreviewState::Failed) {
        printError(status.lastError);
        return kExitFailed;
    }
    std::printf("vornix-stream: stopped\n");
    return 0;
}
