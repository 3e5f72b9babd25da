#include "tools/play/PlayOptions.h"

#include <fmt/format.h>

#include <arpa/inet.h>

#include <charconv>
#include <cmath>
#include <string_view>

namespace oru::play {
namespace {

constexpr double kHighestRateHz = 10000.0;
// One record every 1,000 s: slower rates give periods whose send times leave the 64-bit
// nanosecond clock.
constexpr double kLowestRateHz = 0.001;

template <typename Number>
bool parseNumber(std::string_view text, Number& out) {
    const auto [end, code] = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && code == std::errc() && end == text.data() + text.size();
}

bool parseHost(std::string_view text, std::uint32_t& address) {
    if (text == "localhost") {
        address = 0x7f000001u;
        return true;
    }
    in_addr parsed{};
    const std::string zeroTerminated(text);
    if (inet_pton(AF_INET, zeroTerminated.c_str(), &parsed) != 1)
        return false;
    address = ntohl(parsed.s_addr);
    return true;
}

} // namespace

std::optional<PlayOptions> parsePlayOptions(int argc, const char* const* argv, std::string& error,
                                            bool& helpRequested) {
    helpRequested = false;
    PlayOptions options;
    bool rateSet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "-h" || argument == "--help") {
            helpRequested = true;
            return std::nullopt;
        }
        if (argument == "--timestamps") {
            options.timestamps = true;
            continue;
        }
        if (argument == "--loop") {
            options.loop = true;
            continue;
        }
        if (argument == "--host" || argument == "--port" || argument == "--rate") {
            if (i + 1 >= argc) {
                error = fmt::format("{} needs a value", argument);
                return std::nullopt;
            }
            const std::string_view value = argv[++i];
            if (argument == "--host") {
                if (!parseHost(value, options.hostAddress)) {
                    error = fmt::format("--host: \"{}\" is not an IPv4 address (such as 127.0.0.1)", value);
                    return std::nullopt;
                }
                options.host = std::string(value);
            } else if (argument == "--port") {
                unsigned port = 0;
                if (!parseNumber(value, port) || port == 0 || port > 65535) {
                    error = fmt::format("--port: expected 1 to 65535, got \"{}\"", value);
                    return std::nullopt;
                }
                options.port = static_cast<std::uint16_t>(port);
            } else {
                double rate = 0.0;
                if (!parseNumber(value, rate) || !std::isfinite(rate) || rate < kLowestRateHz ||
                    rate > kHighestRateHz) {
                    error = fmt::format("--rate: expected records per second from {} to {}, got \"{}\"",
                                        kLowestRateHz, kHighestRateHz, value);
                    return std::nullopt;
                }
                options.rateHz = rate;
                rateSet = true;
            }
            continue;
        }
        if (argument.size() > 1 && argument[0] == '-') {
            error = fmt::format("unknown option {}", argument);
            return std::nullopt;
        }
        if (!options.recordingPath.empty()) {
            error = fmt::format("one recording at a time (got \"{}\" and \"{}\")", options.recordingPath, argument);
            return std::nullopt;
        }
        options.recordingPath = std::string(argument);
    }
    if (options.recordingPath.empty()) {
        error = "missing RECORDING (a frames JSON file or JSON Lines)";
        return std::nullopt;
    }
    if (rateSet && options.timestamps) {
        error = "--rate and --timestamps exclude each other";
        return std::nullopt;
    }
    return options;
}

std::string playHelpText() {
    return "usage: vornix-play RECORDING [--host H] [--port P] [--rate HZ | --timestamps] [--loop]\n"
           "\n"
           "Sends the records of a recording to the robot controller, one compact record per UDP\n"
           "datagram, without a mocap server or a window.\n"
           "\n"
           "  RECORDING      the recorder's JSON file ({\"frames\": [...]}) or JSON Lines\n"
           "                 (one record per line), as vornix-retarget writes them\n"
           "  --host H       IPv4 address of the controller (default 127.0.0.1)\n"
           "  --port P       its UDP port (default 9870)\n"
           "  --rate HZ      records per second (default 90)\n"
           "  --timestamps   at the records' own \"timestamp\" instead of a fixed rate\n"
           "  --loop         start over after the last record, until stopped\n"
           "\n"
           "Ctrl-C or SIGTERM stops it. A recording with a fault is refused, with the fault's\n"
           "position, before anything is sent. Exit status: 0 when every record was sent (or\n"
           "playback was stopped), 1 when a send failed, 2 when playback could not start.\n";
}

} // namespace oru::play
