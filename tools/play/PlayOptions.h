#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace oru::play {

// vornix-play RECORDING [--host H] [--port P] [--rate HZ | --timestamps] [--loop]
struct PlayOptions {
    std::string recordingPath;
    std::string host = "127.0.0.1";
    std::uint32_t hostAddress = 0x7f000001u; // IPv4, host byte order
    std::uint16_t port = 9870;
    double rateHz = 90.0;      // records per second, unless timestamps
    bool timestamps = false;   // at the records' own "timestamp"
    bool loop = false;         // start over after the last record, until stopped
};

// Parses the arguments (argv[0] is the program). The host is an IPv4 address in dotted form or
// "localhost"; names are not looked up, so starting never waits on a name server. Returns
// nothing and sets `error` on a bad or missing argument; sets `helpRequested` for -h / --help.
std::optional<PlayOptions> parsePlayOptions(int argc, const char* const* argv, std::string& error,
                                            bool& helpRequested);

std::string playHelpText();

} // namespace oru::play
