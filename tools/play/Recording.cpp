/*
 * Reads a recording's text into the datagrams to send, plus their timestamps when asked.
 * readRecording resets the result, decides the layout from the first non-blank line, and hands the
 * whole text to readJsonLines or readFramesJson. Both parse with a nesting limit and pass each
 * record to addRecord. addRecord checks that the record is an object and, if needed, that its
 * timestamp is valid and never decreasing, and that its compact text fits one datagram. The first
 * fault stops reading and sets `error` with where it stands. Records read before it stay in
 * `recording`.
 */
#include "tools/play/Recording.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <limits>
#include <stdexcept>

namespace oru::play {
namespace {

// Insertion-ordered, so a record goes out with its members in the order they were written.
using Json = nlohmann::ordered_json;

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// Records nest three levels deep ("link_poses" -> bone -> array). Writing a record out again
// recurses once per level, so text nested thousands of levels deep (a damaged file) would
// overflow the stack there; it is refused while it is read.
constexpr int kMaxNestingDepth = 64;

struct NestedTooDeep : std::runtime_error {
    NestedTooDeep() : std::runtime_error(fmt::format("nested deeper than {} levels", kMaxNestingDepth)) {}
};

// Strict parse; throws parse_error for bad JSON and NestedTooDeep.
Json parseRecordText(std::string_view text) {
    // The parser calls this for each parse event with the current depth, so deep text is refused
    // as soon as it is reached.
    return Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxNestingDepth)
            throw NestedTooDeep();
        return true;
    });
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The reason of a parse error without the library's prefix and its own position.
std::string parseReason(const nlohmann::json::parse_error& error) {
    // Keeps what follows the first ": " after "column "; when "column " is absent the whole
    // message is kept.
    const std::string_view what = error.what();
    const std::size_t column = what.find("column ");
    const std::size_t colon = column == std::string_view::npos ? std::string_view::npos : what.find(": ", column);
    return std::string(colon == std::string_view::npos ? what : what.substr(colon + 2));
}

// Line and column (from 1) of the byte at `offset` (from 0).
std::string positionOf(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::size_t lineStart = text.find_last_of('\n', offset == 0 ? 0 : offset - 1);
    const std::size_t line = static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n')) + 1;
    // With no newline before the offset, the column is the offset plus 1; offset 0 is column 1.
    const std::size_t column = lineStart == std::string_view::npos || offset == 0 ? offset + 1 : offset - lineStart;
    return fmt::format("line {}, column {}", line, column);
}

// Checks one record and adds it. `where` says where it stands, for messages.
bool addRecord(const Json& record, const std::string& where, bool needTimestamps, Recording& recording,
               std::string& error) {
    if (!record.is_object()) {
        error = fmt::format("{}: a record must be a JSON object, this is {}", where, record.type_name());
        return false;
    }
    if (needTimestamps) {
        const auto found = record.find("timestamp");
        if (found == record.end() || !found->is_array() || found->size() != 2 ||
            !(*found)[0].is_number_integer() || !(*found)[1].is_number_integer()) {
            error = fmt::format("{}: no \"timestamp\": [seconds, nanoseconds] to play at", where);
            return false;
        }
        const int64_t seconds = (*found)[0].get<int64_t>();
        const int64_t nanoseconds = (*found)[1].get<int64_t>();
        // Capping seconds at the 32-bit maximum keeps seconds × 10⁹ (about 2.1 × 10¹⁸) within
        // int64_t.
        if (seconds < 0 || seconds > std::numeric_limits<int32_t>::max() || nanoseconds < 0 ||
            nanoseconds >= kNanosecondsPerSecond) {
            error = fmt::format("{}: \"timestamp\" [{}, {}] is out of range", where, seconds, nanoseconds);
            return false;
        }
        const int64_t timeNs = seconds * kNanosecondsPerSecond + nanoseconds;
        // Equal timestamps are allowed; only a step back is refused.
        if (!recording.timestampsNs.empty() && timeNs < recording.timestampsNs.back()) {
            error = fmt::format("{}: \"timestamp\" [{}, {}] goes back in time", where, seconds, nanoseconds);
            return false;
        }
        recording.timestampsNs.push_back(timeNs);
    }
    // A compact dump of the ordered JSON, so members go out in the order they were written.
    std::string datagram = record.dump();
    if (datagram.size() > kMaxDatagramBytes) {
        error = fmt::format("{}: {} bytes do not fit one datagram ({} at most)", where, datagram.size(),
                            kMaxDatagramBytes);
        return false;
    }
    recording.datagrams.push_back(std::move(datagram));
    return true;
}

bool readFramesJson(std::string_view text, bool needTimestamps, Recording& recording, std::string& error) {
    Json document;
    try {
        document = parseRecordText(text);
    } catch (const nlohmann::json::parse_error& parseError) {
        // The library's byte position counts from 1; subtracting one gives positionOf's offset
        // from 0, and 0 is kept at 0.
        error = fmt::format("{}: {}", positionOf(text, parseError.byte == 0 ? 0 : parseError.byte - 1),
                            parseReason(parseError));
        return false;
    } catch (const NestedTooDeep& tooDeep) {
        error = fmt::format("the frames file is {}", tooDeep.what());
        return false;
    }
    const auto frames = document.is_object() ? document.find("frames") : document.end();
    if (!document.is_object() || frames == document.end() || !frames->is_array()) {
        error = "line 1: neither JSON Lines nor a frames file (an object with a \"frames\" list)";
        return false;
    }
    std::size_t index = 0;
    for (const Json& record : *frames) {
        ++index;
        if (!addRecord(record, fmt::format("record {} of \"frames\"", index), needTimestamps, recording, error))
            return false;
    }
    return true;
}

bool readJsonLines(std::string_view text, bool needTimestamps, Recording& recording, std::string& error) {
    std::size_t lineNumber = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(pos, end - pos);
        const std::size_t lineStart = pos;
        // Steps past the newline; on a last line without one this passes the end and the loop
        // stops.
        pos = end + 1;
        ++lineNumber;
        // Blank lines are skipped but still counted, so reported line numbers match the file.
        if (trimmed(line).empty())
            continue;
        Json record;
        try {
            record = parseRecordText(line);
        } catch (const nlohmann::json::parse_error& parseError) {
            // The offset is made relative to the whole text so positionOf reports the file's line,
            // not 1.
            const std::size_t offset = lineStart + (parseError.byte == 0 ? 0 : parseError.byte - 1);
            error = fmt::format("{}: {}", positionOf(text, offset), parseReason(parseError));
            return false;
        } catch (const NestedTooDeep& tooDeep) {
            error = fmt::format("line {}: {}", lineNumber, tooDeep.what());
            return false;
        }
        if (!addRecord(record, fmt::format("line {}", lineNumber), needTimestamps, recording, error))
            return false;
    }
    return true;
}

} // namespace

bool readRecording(std::string_view text, bool needTimestamps, Recording& recording, std::string& error) {
    // Cleared first, so nothing from an earlier recording is mixed in.
    recording = Recording{};
    try {
        // The first line that holds something tells the layout.
        const std::size_t firstStart = text.find_first_not_of(" \t\r\n");
        if (firstStart == std::string_view::npos) {
            error = "the recording is empty";
            return false;
        }
        std::size_t firstEnd = text.find('\n', firstStart);
        if (firstEnd == std::string_view::npos)
            firstEnd = text.size();
        // Parsed without exceptions, so text that is not valid JSON gives a discarded value and
        // counts as not an object; a frames file written over several lines, whose first line is
        // just "{", therefore reads as FramesJson.
        const Json firstLine = Json::parse(text.substr(firstStart, firstEnd - firstStart), nullptr, false);
        const bool wholeIsFirstLine = trimmed(text.substr(firstEnd)).empty();
        // JSON Lines when the first line is an object, unless that line is the whole text and has
        // a "frames" member; a single-line {"frames": [...]} file is read as a frames file.
        const bool linesLayout =
            firstLine.is_object() && !(wholeIsFirstLine && firstLine.contains("frames"));
        recording.layout = linesLayout ? Recording::Layout::JsonLines : Recording::Layout::FramesJson;
        const bool read = linesLayout ? readJsonLines(text, needTimestamps, recording, error)
                                      : readFramesJson(text, needTimestamps, recording, error);
        if (!read)
            return false;
        if (recording.datagrams.empty()) {
            error = "the recording holds no records";
            return false;
        }
        return true;
    } catch (const std::exception& failure) {
        error = fmt::format("the recording cannot be read: {}", failure.what());
        return false;
    }
}

} // namespace oru::play
