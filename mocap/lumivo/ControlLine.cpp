/*
 * Turns server control lines into the ServerControlLine variant and formats outgoing command
 * lines. A line is split at every tab, its keyword is picked out, and its fields are checked for
 * count, numeric range and name rules. Any failure yields a MalformedControlLine with the line's
 * first 80 characters; an unrecognised keyword yields UnknownControlLine.
 */
#include "mocap/lumivo/ControlLine.h"

#include "mocap/lumivo/TextScan.h"

#include <charconv>
#include <cstdint>
#include <limits>

namespace lumivo {
namespace {

// Every tab ends a field, so empty fields survive: "a\t\tb" gives "a", "", "b". A line without
// tabs gives one field, and an empty line gives one empty field.
std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> fields;
    while (true) {
        const std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos)
            return fields;
        line.remove_prefix(tab + 1);
    }
}

bool readU32(std::string_view field, std::uint32_t& value) {
    long long parsed = 0;
    // The bounds passed are those of uint32_t, so an accepted value survives the narrowing cast
    // unchanged.
    if (!parseInteger(field, 0, std::numeric_limits<std::uint32_t>::max(), parsed))
        return false;
    value = static_cast<std::uint32_t>(parsed);
    return true;
}

bool readI32(std::string_view field, std::int32_t& value) {
    long long parsed = 0;
    if (!parseInteger(field, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), parsed))
        return false;
    value = static_cast<std::int32_t>(parsed);
    return true;
}

// Names are handed out as C text and looked up by that text again (a step's countdown and
// progress), so a NUL inside one would cut it to a name that nothing answers to.
bool isName(std::string_view field) {
    return field.size() <= kMaxControlNameBytes && field.find('\0') == std::string_view::npos;
}

MalformedControlLine malformed(std::string_view line) {
    return MalformedControlLine{"bad control line: " + std::string(line.substr(0, 80))};
}

ServerControlLine parseProgress(std::string_view line, const std::vector<std::string_view>& fields) {
    // Field 0 is the keyword, field 1 the command id and field 2 the subkind.
    if (fields.size() < 3)
        return malformed(line);
    std::uint32_t id = 0;
    if (!readU32(fields[1], id))
        return malformed(line);
    if (fields[2] == "REQUIRED") {
        // fields.size() is at least 3 here, so the subtraction cannot wrap. A REQUIRED line with
        // no names is valid and yields an empty list.
        if (fields.size() - 3 > kMaxRequiredItems)
            return malformed(line);
        ProgressRequiredLine required{id, {}};
        for (std::size_t i = 3; i < fields.size(); ++i) {
            if (!isName(fields[i]))
                return malformed(line);
            required.names.emplace_back(fields[i]);
        }
        return required;
    }
    if (fields[2] == "STEP") {
        ProgressStepLine step;
        step.commandId = id;
        // A STEP line needs exactly seven fields: keyword, id, STEP, status, name, countdown and
        // progress. For example, "@PROGRESS\t5\tSTEP\t1\tT-pose\t3\t0" gives command 5, status 1,
        // step "T-pose", countdown 3 and progress 0.
        if (fields.size() != 7 || !isName(fields[4]) || !readU32(fields[3], step.status) ||
            !readU32(fields[5], step.countdown) || !readU32(fields[6], step.progress))
            return malformed(line);
        step.stepName = std::string(fields[4]);
        return step;
    }
    return malformed(line);
}

} // namespace

ServerControlLine parseServerControlLine(std::string_view line) {
    const std::vector<std::string_view> fields = splitTabs(line);
    // The keyword ends at any blank, so that a known line written with spaces is reported
    // instead of silently ignored.
    const std::string_view keyword = line.substr(0, line.find_first_of(" \t"));
    const bool known = keyword == "@PROGRESS" || keyword == "@RESULT" || keyword == "@NOTICE";
    // For "@RESULT 5 0" written with spaces, the keyword is "@RESULT" but the first field is the
    // whole line, so the line is reported as malformed.
    if (known && fields.front() != keyword)
        return malformed(line);
    if (keyword == "@PROGRESS")
        return parseProgress(line, fields);
    if (keyword == "@RESULT") {
        ResultLine result;
        if (fields.size() != 3 || !readU32(fields[1], result.commandId) || !readI32(fields[2], result.code))
            return malformed(line);
        return result;
    }
    if (keyword == "@NOTICE") {
        NoticeLine notice;
        if (fields.size() != 2 || !readU32(fields[1], notice.notice))
            return malformed(line);
        return notice;
    }
    // Any other keyword, including an empty one, yields UnknownControlLine without any check of
    // its fields.
    return UnknownControlLine{};
}

std::string formatCommandLine(std::uint32_t commandId, std::uint32_t kind, std::int32_t parameter) {
    std::string line = "@COMMAND";
    const auto appendField = [&line](auto value) {
        // Sixteen characters hold any uint32 (10 digits) or negative int32 (11 characters). For
        // example, (7, 3, -1) gives "@COMMAND\t7\t3\t-1".
        char digits[16];
        const auto written = std::to_chars(digits, digits + sizeof(digits), value);
        line.push_back('\t');
        line.append(digits, written.ptr);
    };
    appendField(commandId);
    appendField(kind);
    appendField(parameter);
    return line;
}

} // namespace lumivo
