#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oru::replay {

// A client's command, from "@COMMAND\t<id>\t<kind>\t<param>".
struct ClientCommand {
    uint32_t id = 0;
    int32_t kind = 0;   // 0 capture, 3 calibration, 6 Fast A
    int32_t param = 0;  // the command's integer parameter 0
};

// Reads a command line (without line end). Nothing when it is not a well-formed command.
std::optional<ClientCommand> parseCommandLine(std::string_view line);

// One control line the server sends in answer to a command, some time after it.
struct ScriptedReply {
    int64_t delayMs = 0;      // after the command arrived
    std::string line;         // a control line, without line end
    bool toAllClients = false;  // notices go to every client, the rest to the sender
};

struct ScriptTiming {
    int calibrationStepMs = 1000;  // between calibration steps
    double captureSeconds = 2.0;   // from "record started" to "record stopped"
};

// The calibration items the server asks for, in order.
inline constexpr std::string_view kCalibrationItems[] = {"T-Pose", "A-Pose"};

// The replies to one command, in time order:
//  - calibration (3): the required items, then per item a prepare step, a countdown of 3, 2
//    and 1, progress 0, 25, 50, 75 and 100, one step apart, and at the end result 0;
//  - capture (0): "record started" at once, result 0, "record stopped" and "record
//    finished" after the capture time;
//  - Fast A (6): result 0 and a "system update" notice;
//  - any other kind: result 2 (invalid argument).
std::vector<ScriptedReply> repliesForCommand(const ClientCommand& command,
                                             const ScriptTiming& timing);

} // namespace oru::replay
