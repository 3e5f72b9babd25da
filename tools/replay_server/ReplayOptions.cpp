/*
 * Declares the server's command line on a CLI::App and reads it into ReplayOptions. The help text
 * and the parse each build a fresh App through defineReplayOptions, so both list the same options.
 * An option with a checked value takes the raw string and runs a reader that writes straight into
 * its options field. A reader that returns false makes refuse report the expected form, and refuse
 * does not return. Checks that span options, such as needing at least one file, come after
 * parsing.
 */
#include "tools/replay_server/ReplayOptions.h"

#include "tools/common/CommandLine.h"

#include <cmath>
#include <functional>
#include <string_view>

namespace oru::replay {

namespace {

// "--rate: expected a factor in [0.001, 1000], got "fast"".
[[noreturn]] void refuse(const char* option, std::string_view expected, const std::string& value) {
    // Quotes the value as given, so an empty value shows as "" in the message.
    tools::refuseValue(std::string(option) + ": expected " + std::string(expected) + ", got \"" + value + "\"");
}

// Every option of vornix-replay, in --help order.
void defineReplayOptions(CLI::App& app, ReplayOptions& options) {
    tools::describeProgram(app, {
        "vornix-replay",
        "[options] FILE.bvh [FILE.bvh ...]",
        R"(Plays BVH files as a live mocap stream, one after the other and in a loop, at each file's
Frame Time, to any number of TCP and UDP clients at once (protocol: docs/mocap-link.md).
A TCP client gets the BVH header and then one frame line per frame. A UDP client subscribes
with "@SUBSCRIBE" datagrams and gets the header as one datagram, then one frame per datagram.
Commands ("@COMMAND") are answered: a calibration with its required items, prepare,
countdown, progress and result; a capture with a result and the record notices; Fast A with
a result and a system update notice.
)",
        R"(On start the server writes one line to standard output:
  listening tcp=ADDRESS:PORT udp=ADDRESS:PORT
It runs until SIGINT or SIGTERM.
)",
    });
    // An option whose value `read` checks; `read` returns false for a value it refuses.
    const auto valueOption = [&app](const char* name, const char* typeName, std::string_view expected,
                                    std::function<bool(const std::string&)> read, const char* help,
                                    const char* group = "Options") {
        // The callback runs during parsing, after valueOption has returned, so it captures name,
        // expected and read by value; at every call site expected views a string literal.
        app.add_option_function<std::string>(name, [name, expected, read](const std::string& value) {
               if (!read(value))
                   refuse(name, expected, value);
           }, help)->type_name(typeName)->group(group);
    };
    // Returns a reader bound to one field. The field is written before the range check, but a
    // false result ends the parse through refuse.
    const auto port = [](int& out) {
        return [&out](const std::string& value) { return tools::readNumber(value, out) && out >= 0 && out <= 65535; };
    };
    // Any frame number from 0 up. The client's frame count starts at 1, so 0 never matches it and
    // leaves the fault off.
    const auto frameNumber = [](int64_t& out) {
        return [&out](const std::string& value) { return tools::readNumber(value, out) && out >= 0; };
    };

    // Any number of paths; having none is an error raised after parsing, in parseReplayOptions.
    app.add_option("FILE.bvh", options.clipPaths, "BVH files, played one after the other, in a loop");
    // Taken as given; ReplayServer::open rejects text that is not an IPv4 address.
    app.add_option_function<std::string>("--bind", [&options](const std::string& value) {
           options.bindAddress = value;
       }, "address of both sockets (default 127.0.0.1)")->type_name("ADDRESS");
    valueOption("--tcp-port", "PORT", "a port 0..65535", port(options.tcpPort),
                "TCP listen port (default 7003, the editor's first-run \"tcpPort\"; 0 picks a free port)");
    valueOption("--udp-port", "PORT", "a port 0..65535", port(options.udpPort),
                "UDP port (default 7003: in UDP mode the editor sends to its \"tcpPort\" too; 0 picks a free port)");
    // Frame intervals stay within the steady clock's range (Frame Time is at most 60 s).
    valueOption("--rate", "FACTOR", "a factor in [0.001, 1000]", [&options](const std::string& value) {
        // With Frame Time in 1e-6..60 s, the played interval stays between 1 ns (1e-6 s at rate
        // 1000) and 60000 s (60 s at rate 0.001).
        return tools::readNumber(value, options.rate) && std::isfinite(options.rate) && options.rate >= 0.001 &&
               options.rate <= 1000.0;
    }, "playback speed 0.001..1000, 1 = the files' Frame Time (default 1)");
    valueOption("--step-ms", "MS", "milliseconds 0..60000", [&options](const std::string& value) {
        return tools::readNumber(value, options.calibrationStepMs) && options.calibrationStepMs >= 0 &&
               options.calibrationStepMs <= 60000;
    }, "pause between calibration steps (default 1000)");
    // The upper bound keeps the capture delay at most 3600000 ms once repliesForCommand rounds it.
    valueOption("--capture-seconds", "S", "seconds 0..3600", [&options](const std::string& value) {
        return tools::readNumber(value, options.captureSeconds) && std::isfinite(options.captureSeconds) &&
               options.captureSeconds >= 0.0 && options.captureSeconds <= 3600.0;
    }, "time from \"record started\" to \"record stopped\" (default 2)");
    // One pool for both transports: a UDP subscriber takes a slot just as a TCP connection does.
    valueOption("--max-clients", "N", "a count 1..1000", [&options](const std::string& value) {
        return tools::readNumber(value, options.maxClients) && options.maxClients >= 1 && options.maxClients <= 1000;
    }, "TCP connections and UDP subscribers together (default 64)");
    app.add_flag("--quiet", options.quiet, "no log lines on standard error");

    // Faults for testing clients: frame numbers count the frames sent to one client, from 1;
    // each fault happens once per client.
    const char* faults = "Faults for testing clients (frame numbers count the frames sent to one client, from 1; "
                         "each fault happens once per client)";
    FaultOptions& f = options.faults;
    valueOption("--drop-after", "N", "a frame count", frameNumber(f.dropAfterFrames),
                "drop the client after N frames (TCP: close; UDP: forget it)", faults);
    valueOption("--garbage-at", "N", "a frame number", frameNumber(f.garbageAtFrame),
                "frame N is replaced by a line of random bytes", faults);
    valueOption("--nan-at", "N", "a frame number", frameNumber(f.nanAtFrame),
                "frame N carries \"nan\" in place of one value", faults);
    valueOption("--absurd-at", "N", "a frame number", frameNumber(f.absurdAtFrame),
                "frame N carries 1e30 in place of one value", faults);
    valueOption("--overlong-at", "N", "a frame number", frameNumber(f.overlongAtFrame),
                "a line of more than 1 MiB goes before frame N (UDP: a datagram of 65000 bytes, the largest "
                "one that can be sent)", faults);
    valueOption("--stall-at", "N", "a frame number", frameNumber(f.stallAtFrame),
                "after frame N the client gets no frame for --stall-seconds", faults);
    // Strictly positive, unlike the frame numbers: a zero-length stall is refused instead of
    // meaning off.
    valueOption("--stall-seconds", "S", "seconds in (0, 3600]", [&f](const std::string& value) {
        return tools::readNumber(value, f.stallSeconds) && std::isfinite(f.stallSeconds) && f.stallSeconds > 0.0 &&
               f.stallSeconds <= 3600.0;
    }, "length of a stall (default 3)", faults);
    // A plain flag; the joint count of the oversized header is fixed in the server.
    app.add_flag("--too-many-joints", f.tooManyJoints,
                 "a new client first gets a header of 1100 joints, then the real one")->group(faults);
}

} // namespace

// A throwaway ReplayOptions serves only as the target of the declarations; nothing is parsed.
std::string replayHelpText() {
    ReplayOptions options;
    CLI::App app;
    defineReplayOptions(app, options);
    return app.help();
}

std::optional<ReplayOptions> parseReplayOptions(int argc, const char* const* argv,
                                                std::string& error, bool& helpRequested) {
    ReplayOptions options;
    // Cleared first, so a caller that reuses the flag never sees a stale true.
    helpRequested = false;
    CLI::App app;
    defineReplayOptions(app, options);
    switch (tools::parseCommandLine(app, argc, argv, error)) {
    case tools::ParseOutcome::HelpRequested:
        helpRequested = true;
        return std::nullopt;
    case tools::ParseOutcome::Failed:
        // The parser has already set `error`; only the hint is added.
        error += " (see --help)";
        return std::nullopt;
    case tools::ParseOutcome::Parsed:
        break;
    }
    // The only check across options: there must be at least one file to play.
    if (options.clipPaths.empty()) {
        error = "no BVH file given (see --help)";
        return std::nullopt;
    }
    return options;
}

} // namespace oru::replay
