/*
 * Turns a client's "@COMMAND" line into a ClientCommand, and turns a command into the control
 * lines the server sends back, each with a delay after the command. parseCommandLine accepts
 * exactly three tab-separated integer fields. repliesForCommand builds "@PROGRESS", "@RESULT" and
 * "@NOTICE" lines through the helpers below and lists them in time order, with delays that never
 * shrink.
 */
#include "tools/replay_server/CommandScript.h"

#include <charconv>
#include <cmath>

namespace oru::replay {

namespace {

// True only when the whole non-empty text is one number that fits Number: "12x", "" and " 12"
// fail, and for the unsigned id a leading '-' fails too.
template <typename Number>
bool parseWhole(std::string_view text, Number& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return !text.empty() && result.ec == std::errc() && result.ptr == text.data() + text.size();
}

std::string progressLine(uint32_t id, std::string_view rest) {
    return "@PROGRESS\t" + std::to_string(id) + "\t" + std::string(rest);
}

// Status 0, 1 and 2 are the prepare, countdown and progress steps, in the order repliesForCommand
// sends them.
std::string stepLine(uint32_t id, int status, std::string_view item, uint32_t countdown,
                     uint32_t progress) {
    return progressLine(id, "STEP\t" + std::to_string(status) + "\t" + std::string(item) + "\t" +
                                std::to_string(countdown) + "\t" + std::to_string(progress));
}

std::string resultLine(uint32_t id, int32_t code) {
    return "@RESULT\t" + std::to_string(id) + "\t" + std::to_string(code);
}

std::string noticeLine(int notice) { return "@NOTICE\t" + std::to_string(notice); }

} // namespace

std::optional<ClientCommand> parseCommandLine(std::string_view line) {
    constexpr std::string_view kPrefix = "@COMMAND\t";
    if (!line.starts_with(kPrefix)) return std::nullopt;
    line.remove_prefix(kPrefix.size());
    std::string_view fields[3];
    for (int i = 0; i < 3; ++i) {
        const size_t tab = line.find('\t');
        // The first two fields must end in a tab and the third must not, so both "1\t2" and
        // "1\t2\t3\t4" are refused; empty fields pass here and fail in parseWhole.
        if ((tab == std::string_view::npos) != (i == 2)) return std::nullopt;
        fields[i] = line.substr(0, tab);
        if (tab != std::string_view::npos) line.remove_prefix(tab + 1);
    }
    ClientCommand command;
    if (!parseWhole(fields[0], command.id) || !parseWhole(fields[1], command.kind) ||
        !parseWhole(fields[2], command.param)) {
        return std::nullopt;
    }
    return command;
}

std::vector<ScriptedReply> repliesForCommand(const ClientCommand& command,
                                             const ScriptTiming& timing) {
    std::vector<ScriptedReply> replies;
    const uint32_t id = command.id;
    switch (command.kind) {
    case 3: {
        // Each line comes one step after the one before it: with two items and 1000 ms a step,
        // REQUIRED is at 0 ms, each item takes nine steps up to 18000 ms, and the result comes at
        // 19000 ms.
        const int64_t stepMs = timing.calibrationStepMs;
        int64_t at = 0;
        std::string required = "REQUIRED";
        for (std::string_view item : kCalibrationItems) required += "\t" + std::string(item);
        replies.push_back({at, progressLine(id, required), false});
        for (std::string_view item : kCalibrationItems) {
            at += stepMs;
            replies.push_back({at, stepLine(id, 0, item, 3, 0), false});
            for (uint32_t countdown = 3; countdown >= 1; --countdown) {
                at += stepMs;
                replies.push_back({at, stepLine(id, 1, item, countdown, 0), false});
            }
            for (uint32_t progress = 0; progress <= 100; progress += 25) {
                at += stepMs;
                replies.push_back({at, stepLine(id, 2, item, 0, progress), false});
            }
        }
        at += stepMs;
        replies.push_back({at, resultLine(id, 0), false});
        break;
    }
    case 0: {
        // Rounded to whole milliseconds: 2.0 s gives 2000 ms and 0.0004 s gives 0, in which case
        // both record notices go out at once.
        const auto captureMs = static_cast<int64_t>(std::llround(timing.captureSeconds * 1000.0));
        replies.push_back({0, noticeLine(0), true});
        replies.push_back({0, resultLine(id, 0), false});
        replies.push_back({captureMs, noticeLine(1), true});
        replies.push_back({captureMs, noticeLine(2), true});
        break;
    }
    case 6:
        replies.push_back({0, resultLine(id, 0), false});
        replies.push_back({0, noticeLine(3), true});
        break;
    default:
        replies.push_back({0, resultLine(id, 2), false});
        break;
    }
    return replies;
}

} // namespace oru::replay
