/*
 * Builds, checks and describes the play tool's command line. definePlayOptions registers every
 * option on a CLI::App. Callbacks check the host, port and rate as each value is parsed and write
 * them into a PlayOptions record and a side PlayArguments record. parsePlayOptions runs the parse,
 * then applies the checks that span several options: one recording only, and --rate versus
 * --timestamps. playHelpText registers the same definitions on throwaway records only to render
 * --help, so help text and parsing come from one place.
 */
#include "tools/play/PlayOptions.h"

#include "tools/common/CommandLine.h"

#include <fmt/format.h>

#include <arpa/inet.h>

#include <cmath>
#include <string_view>
#include <vector>

namespace oru::play {
namespace {

constexpr double kHighestRateHz = 10000.0;
// One record every 1,000 s: slower rates give periods whose send times leave the 64-bit
// nanosecond clock.
constexpr double kLowestRateHz = 0.001;

bool parseHost(std::string_view text, std::uint32_t& address) {
    if (text == "localhost") {
        address = 0x7f000001u;
        return true;
    }
    in_addr parsed{};
    // inet_pton reads a NUL-terminated C string, which a string_view does not promise, so the text
    // is copied first.
    const std::string zeroTerminated(text);
    if (inet_pton(AF_INET, zeroTerminated.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

// What the definitions collect besides the options record.
struct PlayArguments {
    // A vector, so that every positional argument is collected; parsePlayOptions can then report a
    // second recording by name instead of a generic parse error.
    std::vector<std::string> recordings;
    // rateHz already holds its default of 90, so its value cannot show whether --rate was given;
    // this flag is what the --rate / --timestamps exclusion test reads.
    bool rateSet = false;
};

// Every option of vornix-play, in --help order.
void definePlayOptions(CLI::App& app, PlayOptions& options, PlayArguments& arguments) {
    tools::describeProgram(app, {
        "vornix-play",
        "RECORDING [--host H] [--port P] [--rate HZ | --timestamps] [--loop]",
        "Sends the records of a recording to the robot controller, one compact record per UDP\n"
        "datagram, without a mocap server or a window.\n",
        "Ctrl-C or SIGTERM stops it. A recording with a fault is refused, with the fault's\n"
        "position, before anything is sent. Exit status: 0 when every record was sent (or\n"
        "playback was stopped), 1 when a send failed, 2 when playback could not start.\n",
    });
    app.add_option("RECORDING", arguments.recordings,
                   "the recorder's JSON file ({\"frames\": [...]}) or JSON Lines (one record per line), "
                   "as vornix-retarget writes them");
    app.add_option_function<std::string>("--host", [&options](const std::string& value) {
           if (!parseHost(value, options.hostAddress))
               tools::refuseValue(fmt::format("--host: \"{}\" is not an IPv4 address (such as 127.0.0.1)", value));
           options.host = value;
       }, "IPv4 address of the controller (default 127.0.0.1)")->type_name("H");
    app.add_option_function<std::string>("--port", [&options](const std::string& value) {
           unsigned port = 0;
           // Port 0 is refused, and the upper bound of 65535 makes the narrowing cast below
           // lossless.
           if (!tools::readNumber(value, port) || port == 0 || port > 65535)
               tools::refuseValue(fmt::format("--port: expected 1 to 65535, got \"{}\"", value));
           options.port = static_cast<std::uint16_t>(port);
       }, "its UDP port (default 9870)")->type_name("P");
    app.add_option_function<std::string>("--rate", [&options, &arguments](const std::string& value) {
           double rate = 0.0;
           // The isfinite test is needed because every comparison with NaN is false, so a NaN
           // would otherwise pass both range comparisons.
           if (!tools::readNumber(value, rate) || !std::isfinite(rate) || rate < kLowestRateHz ||
               rate > kHighestRateHz) {
               tools::refuseValue(fmt::format("--rate: expected records per second from {} to {}, got \"{}\"",
                                              kLowestRateHz, kHighestRateHz, value));
           }
           options.rateHz = rate;
           arguments.rateSet = true;
       }, "records per second (default 90)")->type_name("HZ");
    app.add_flag("--timestamps", options.timestamps, "at the records' own \"timestamp\" instead of a fixed rate");
    app.add_flag("--loop", options.loop, "start over after the last record, until stopped");
}

} // namespace

std::optional<PlayOptions> parsePlayOptions(int argc, const char* const* argv, std::string& error,
                                            bool& helpRequested) {
    helpRequested = false;
    PlayOptions options;
    PlayArguments arguments;
    CLI::App app;
    definePlayOptions(app, options, arguments);
    switch (tools::parseCommandLine(app, argc, argv, error)) {
    case tools::ParseOutcome::HelpRequested:
        helpRequested = true;
        return std::nullopt;
    case tools::ParseOutcome::Failed:
        return std::nullopt;
    case tools::ParseOutcome::Parsed:
        break;
    }
    // Only the first two names are quoted, however many recordings were given.
    if (arguments.recordings.size() > 1) {
        error = fmt::format("one recording at a time (got \"{}\" and \"{}\")", arguments.recordings[0],
                            arguments.recordings[1]);
        return std::nullopt;
    }
    // An explicitly empty argument such as "" counts as missing, not as a path.
    if (arguments.recordings.empty() || arguments.recordings.front().empty()) {
        error = "missing RECORDING (a frames JSON file or JSON Lines)";
        return std::nullopt;
    }
    options.recordingPath = arguments.recordings.front();
    // This can only be checked after parsing, because each option's callback sees only its own
    // value.
    if (arguments.rateSet && options.timestamps) {
        error = "--rate and --timestamps exclude each other";
        return std::nullopt;
    }
    return options;
}

// The records the definitions write into are discarded; they exist only so the same definitions
// can be built.
std::string playHelpText() {
    PlayOptions options;
    PlayArguments arguments;
    CLI::App app;
    definePlayOptions(app, options, arguments);
    return app.help();
}

} // namespace oru::play
