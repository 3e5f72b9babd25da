// vornix-play: sends a recording's records to the robot controller as UDP datagrams, at a
// fixed rate or at the records' own timestamps (see --help and docs/offline.md).

#include "engine/src/core/FileUtil.h"
#include "output/UdpSender.h"
#include "tools/play/PlayOptions.h"
#include "tools/play/PlaybackSchedule.h"
#include "tools/play/Recording.h"
#include "tools/stream/StopSignal.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Exit status for a run that finished but had at least one failed send; refusals before sending
// use kExitCannotStart instead.
constexpr int kExitSendFailed = 1;
constexpr std::uint32_t kLoopbackAddress = 0x7f000001u; // 127.0.0.1
constexpr int kExitCannotStart = 2;

// Every refusal before sending takes this path, so each one prints with the program prefix on
// stderr and exits 2.
int cannotStart(const std::string& message) {
    fmt::print(stderr, "vornix-play: {}\n", message);
    return kExitCannotStart;
}

int run(int argc, char** argv) {
    using namespace oru::play;
    std::string error;
    bool helpRequested = false;
    const std::optional<PlayOptions> options = parsePlayOptions(argc, argv, error, helpRequested);
    // Help is checked before the options, so --help exits 0 whatever parsePlayOptions returned.
    if (helpRequested) {
        std::fputs(playHelpText().c_str(), stdout);
        return 0;
    }
    if (!options)
        return cannotStart(error + "\nusage: vornix-play RECORDING [--host H] [--port P] [--rate HZ|--timestamps] [--loop]");

    std::string text;
    try {
        // readTextFile reports failure by throwing, and its message becomes the refusal.
        text = ilx::readTextFile(options->recordingPath);
    } catch (const std::exception& e) {
        return cannotStart(e.what());
    }
    Recording recording;
    // The whole recording is parsed and checked before the network is touched, so a bad file
    // refuses with nothing sent; timestamps are collected only with --timestamps.
    if (!readRecording(text, options->timestamps, recording, error))
        return cannotStart(fmt::format("{}: {} (nothing sent)", options->recordingPath, error));
    // Once each record is held as a compact datagram the raw text is not needed, and shrink_to_fit
    // asks to free its buffer before a possibly long loop.
    text.clear();
    text.shrink_to_fit();

    // Handlers go in before sending starts, so Ctrl-C or SIGTERM ends the wait in waitForStop
    // instead of killing the process mid-loop.
    if (!oru::tools::installStopSignals())
        return cannotStart("cannot install the Ctrl-C and SIGTERM handlers");
    oru::UdpSocket socket;
    oru::NetworkResult network = oru::startNetwork();
    if (network.ok())
        network = oru::createUdpSocket(socket);
    if (!network.ok())
        return cannotStart(network.message);

    // With --timestamps the offsets come from the records' own times; otherwise they are spread
    // evenly at rateHz over the record count.
    const PlaybackSchedule schedule = options->timestamps
                                          ? PlaybackSchedule::atTimestamps(recording.timestampsNs)
                                          : PlaybackSchedule::atRate(recording.datagrams.size(), options->rateHz);
    fmt::print(stderr, "vornix-play: {} records of {} to {}:{} {}{}\n", recording.datagrams.size(),
               options->recordingPath, options->host, options->port,
               options->timestamps ? std::string("at their timestamps")
                                   : fmt::format("at {} per second", options->rateHz),
               options->loop ? ", looping (Ctrl-C stops)" : "");

    // To this machine the stream goes as the streaming worker sends it, on a connected socket,
    // so a controller that is not listening shows as failed sends; elsewhere one sendto each.
    const bool toLoopback = options->hostAddress == kLoopbackAddress;
    const auto started = SteadyClock::now();
    int64_t sent = 0;
    int64_t failed = 0;
    auto nextFailureReport = started;
    bool stopped = false;
    const auto total = static_cast<int64_t>(recording.datagrams.size());
    // With --loop the index keeps growing past total, and the schedule turns it into both a time
    // offset and a record index.
    for (int64_t sendIndex = 0; options->loop || sendIndex < total; ++sendIndex) {
        // Deadlines are offsets from one fixed start, not from the previous send, so one late send
        // does not delay every later one.
        const auto deadline = started + std::chrono::nanoseconds(schedule.offsetNs(sendIndex));
        // waitForStop sleeps until the deadline and returns true if a stop signal came first; the
        // record due then is not sent.
        if (oru::tools::waitForStop(deadline)) {
            stopped = true;
            break;
        }
        const std::string& datagram = recording.datagrams[schedule.recordOf(sendIndex)];
        const oru::NetworkResult result = toLoopback
                                              ? oru::sendDatagram(socket, datagram, options->port)
                                              : oru::sendDatagramTo(socket, datagram, options->hostAddress, options->port);
        if (result.ok()) {
            ++sent;
            continue;
        }
        ++failed;
        // At most one line a second: a controller that is not listening fails every send.
        const auto now = SteadyClock::now();
        if (now >= nextFailureReport) {
            oru::writeNetworkFailure(result);
            nextFailureReport = now + std::chrono::seconds(1);
        }
    }
    oru::endNetwork(socket);

    const double seconds = std::chrono::duration<double>(SteadyClock::now() - started).count();
    fmt::print(stderr, "vornix-play: {}{} records sent in {:.2f} s{}\n", stopped ? "stopped; " : "", sent, seconds,
               failed > 0 ? fmt::format(", {} sends failed", failed) : std::string());
    // A run stopped by Ctrl-C still exits 0 when no send failed.
    return failed > 0 ? kExitSendFailed : 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        return cannotStart(fmt::format("stopped: {}", error.what()));
    }
}
