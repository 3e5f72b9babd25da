/*
 * Builds the malformed lines the server injects as faults; each function depends only on its
 * arguments, so the same call gives the same line.
 */
#include "tools/replay_server/FaultLines.h"

#include <charconv>
#include <random>

namespace oru::replay {

std::string garbageLine(size_t length, uint32_t seed) {
    // The caller's seed fixes the sequence, and bytes are drawn from 1..255, so NUL never appears;
    // skipped bytes are drawn again until the line has exactly `length` bytes.
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> byte(1, 255);
    std::string line;
    line.reserve(length);
    while (line.size() < length) {
        const char c = static_cast<char>(byte(random));
        if (c == '\n' || c == '\r') continue;
        // The first byte must not turn the line into a control line or a header.
        if (line.empty() && (c == '@' || c == 'H' || c == ' ' || c == '\t')) continue;
        line += c;
    }
    return line;
}

std::string frameWithValueReplaced(std::string_view frameLine, size_t valueIndex,
                                   std::string_view replacement) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    size_t start = 0;
    size_t end = 0;
    size_t index = 0;
    size_t i = 0;
    // Keeps the bounds of the latest field; when valueIndex is past the end, the loop runs out on
    // the last field, so "1 2 3" with index 1 gives "1 X 3" and with index 9 gives "1 2 X".
    while (i < frameLine.size()) {
        while (i < frameLine.size() && isBlank(frameLine[i])) ++i;
        if (i >= frameLine.size()) break;
        const size_t fieldStart = i;
        while (i < frameLine.size() && !isBlank(frameLine[i])) ++i;
        start = fieldStart;
        end = i;
        if (index++ == valueIndex) break;
    }
    // No field was found (an empty or all-blank line), so the line becomes the replacement alone.
    if (end == 0) return std::string(replacement);
    std::string line(frameLine.substr(0, start));
    line += replacement;
    line += frameLine.substr(end);
    return line;
}

std::string overlongLine(size_t length) {
    std::string line;
    line.reserve(length);
    while (line.size() + 2 <= length) line += "1 ";
    if (line.size() < length) line += '1';
    return line;
}

std::string headerWithJoints(int jointCount, double frameTimeS) {
    std::string header = "HIERARCHY\nROOT J0\n{\nOFFSET 0 0 0\n";
    for (int joint = 1; joint < jointCount; ++joint) {
        header += "JOINT J" + std::to_string(joint) + "\n{\nOFFSET 0 1 0\n}\n";
    }
    char frameTime[32];
    const auto result = std::to_chars(frameTime, frameTime + sizeof frameTime, frameTimeS);
    header += "}\nMOTION\nFrames: 0\nFrame Time: ";
    header.append(frameTime, result.ptr);
    header += "\n";
    return header;
}

} // namespace oru::replay
