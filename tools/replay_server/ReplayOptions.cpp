#include "tools/replay_server/ReplayOptions.h"

#include <charconv>
#include <cmath>
#include <string_view>

namespace oru::replay {

namespace {

template <typename Number>
bool parseWhole(std::string_view text, Number& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc() && result.ptr == text.data() + text.size();
}

} // namespace

std::string replayHelpText() {
    return R"(usage: vornix-replay [options] FILE.bvh [FILE.bvh ...]

Plays BVH files as a live mocap stream, one after the other and in a loop, at each file's
Frame Time, to any number of TCP and UDP clients at once (protocol: docs/mocap-link.md).
A TCP client gets the BVH header and then one frame line per frame. A UDP client subscribes
with "@SUBSCRIBE" datagrams and gets the header as one datagram, then one frame per datagram.
Commands ("@COMMAND") are answered: a calibration with its required items, prepare,
countdown, progress and result; a capture with a result and the record notices; Fast A with
a result and a system update notice.

Options:
  --bind ADDRESS        address of both sockets (default 127.0.0.1)
  --tcp-port PORT       TCP listen port (default 7003, the editor's first-run "tcpPort";
                        0 picks a free port)
  --udp-port PORT       UDP port (default 7003: in UDP mode the editor sends to its
                        "tcpPort" too; 0 picks a free port)
  --rate FACTOR         playback speed 0.001..1000, 1 = the files' Frame Time (default 1)
  --step-ms MS          pause between calibration steps (default 1000)
  --capture-seconds S   time from "record started" to "record stopped" (default 2)
  --max-clients N       TCP connections and UDP subscribers together (default 64)
  --quiet               no log lines on standard error
  --help                this text

Faults for testing clients (frame numbers count the frames sent to one client, from 1; each
fault happens once per client):
  --drop-after N        drop the client after N frames (TCP: close; UDP: forget it)
  --garbage-at N        frame N is replaced by a line of random bytes
  --nan-at N            frame N carries "nan" in place of one value
  --absurd-at N         frame N carries 1e30 in place of one value
  --overlong-at N       a line of more than 1 MiB goes before frame N (UDP: a datagram of
                        65000 bytes, the largest one that can be sent)
  --stall-at N          after frame N the client gets no frame for --stall-seconds
  --stall-seconds S     length of a stall (default 3)
  --too-many-joints     a new client first gets a header of 1100 joints, then the real one

On start the server writes one line to standard output:
  listening tcp=ADDRESS:PORT udp=ADDRESS:PORT
It runs until SIGINT or SIGTERM.
)";
}

std::optional<ReplayOptions> parseReplayOptions(int argc, const char* const* argv,
                                                std::string& error, bool& helpRequested) {
    ReplayOptions options;
    helpRequested = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            helpRequested = true;
            return std::nullopt;
        }
        if (argument == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (argument == "--too-many-joints") {
            options.faults.tooManyJoints = true;
            continue;
        }
        if (!argument.starts_with("--")) {
            options.clipPaths.emplace_back(argument);
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(argument) + " needs a value";
            return std::nullopt;
        }
        const std::string_view value = argv[++i];
        const auto bad = [&](std::string_view expected) {
            error = std::string(argument) + ": expected " + std::string(expected) + ", got \"" +
                    std::string(value) + "\"";
            return std::nullopt;
        };
        const auto port = [&](int& out) {
            return parseWhole(value, out) && out >= 0 && out <= 65535;
        };
        const auto frameNumber = [&](int64_t& out) { return parseWhole(value, out) && out >= 0; };
        const auto positive = [&](double& out) {
            return parseWhole(value, out) && std::isfinite(out) && out > 0.0;
        };
        if (argument == "--bind") {
            options.bindAddress = std::string(value);
        } else if (argument == "--tcp-port") {
            if (!port(options.tcpPort)) return bad("a port 0..65535");
        } else if (argument == "--udp-port") {
            if (!port(options.udpPort)) return bad("a port 0..65535");
        } else if (argument == "--rate") {
            // Frame intervals stay within the steady clock's range (Frame Time is at most 60 s).
            if (!positive(options.rate) || options.rate < 0.001 || options.rate > 1000.0)
                return bad("a factor in [0.001, 1000]");
        } else if (argument == "--step-ms") {
            if (!parseWhole(value, options.calibrationStepMs) || options.calibrationStepMs < 0 ||
                options.calibrationStepMs > 60000) {
                return bad("milliseconds 0..60000");
            }
        } else if (argument == "--capture-seconds") {
            if (!parseWhole(value, options.captureSeconds) || !std::isfinite(options.captureSeconds) ||
                options.captureSeconds < 0.0 || options.captureSeconds > 3600.0) {
                return bad("seconds 0..3600");
            }
        } else if (argument == "--max-clients") {
            if (!parseWhole(value, options.maxClients) || options.maxClients < 1 ||
                options.maxClients > 1000) {
                return bad("a count 1..1000");
            }
        } else if (argument == "--drop-after") {
            if (!frameNumber(options.faults.dropAfterFrames)) return bad("a frame count");
        } else if (argument == "--garbage-at") {
            if (!frameNumber(options.faults.garbageAtFrame)) return bad("a frame number");
        } else if (argument == "--nan-at") {
            if (!frameNumber(options.faults.nanAtFrame)) return bad("a frame number");
        } else if (argument == "--absurd-at") {
            if (!frameNumber(options.faults.absurdAtFrame)) return bad("a frame number");
        } else if (argument == "--overlong-at") {
            if (!frameNumber(options.faults.overlongAtFrame)) return bad("a frame number");
        } else if (argument == "--stall-at") {
            if (!frameNumber(options.faults.stallAtFrame)) return bad("a frame number");
        } else if (argument == "--stall-seconds") {
            if (!positive(options.faults.stallSeconds) || options.faults.stallSeconds > 3600.0) {
                return bad("seconds in (0, 3600]");
            }
        } else {
            error = "unknown option " + std::string(argument) + " (see --help)";
            return std::nullopt;
        }
    }
    if (options.clipPaths.empty()) {
        error = "no BVH file given (see --help)";
        return std::nullopt;
    }
    return options;
}

} // namespace oru::replay
