#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace oru::replay {

// Faults the server injects, for testing clients. Frame numbers count the frames sent to one
// client, from 1; each fault happens once per client (a client that comes back starts
// counting again). 0 switches a fault off.
struct FaultOptions {
    int64_t dropAfterFrames = 0;  // TCP: close the connection; UDP: forget the subscriber
    int64_t garbageAtFrame = 0;   // that frame is replaced by a line of random bytes
    int64_t nanAtFrame = 0;       // that frame carries "nan" in place of one value
    int64_t absurdAtFrame = 0;    // that frame carries 1e30 in place of one value
    int64_t overlongAtFrame = 0;  // a line longer than 1 MiB goes before that frame (UDP:
                                  // one datagram of 65000 bytes, the most a datagram takes)
    int64_t stallAtFrame = 0;     // after that frame the client gets no frame for a while
    double stallSeconds = 3.0;    // how long a stall lasts
    bool tooManyJoints = false;   // a new client first gets a header of 1100 joints
};

struct ReplayOptions {
    std::vector<std::string> clipPaths;  // played one after the other, in a loop
    double rate = 1.0;                   // playback speed; 1 plays at the files' Frame Time
    std::string bindAddress = "127.0.0.1";
    int tcpPort = 7003;  // the editor's first-run "tcpPort"; 0 picks a free port
    int udpPort = 7003;  // the editor sends UDP to its "tcpPort" too; 0 picks a free port
    int calibrationStepMs = 1000;  // pause between the steps of a calibration
    double captureSeconds = 2.0;   // from "record started" to "record stopped"
    int maxClients = 64;           // TCP connections and UDP subscribers together
    bool quiet = false;            // no log lines on standard error
    FaultOptions faults;
};

// Parses the command line (argv[0] is the program). Returns nothing and sets `error` on a bad
// or missing argument; sets `helpRequested` (and returns nothing) for --help.
std::optional<ReplayOptions> parseReplayOptions(int argc, const char* const* argv,
                                                std::string& error, bool& helpRequested);

// The --help text.
std::string replayHelpText();

} // namespace oru::replay
