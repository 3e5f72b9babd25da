/*
 * Helpers over RetargetConfig's retargetJoints, keyed by robot joint name, where only the first
 * entry of a name counts. They find that entry, tell whether it has a usable raw joint, add or
 * update it, and turn typed text into a checked offset in degrees.
 */
#include "app/MappingEdits.h"

#include "retarget/SkeletonTables.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace oru {

// Linear scan; later entries with the same name are never returned.
JointMapping* firstMapping(RetargetConfig& config, std::string_view robotJoint) {
    for (JointMapping& mapping : config.retargetJoints)
        if (mapping.retargetJoint == robotJoint) return &mapping;
    return nullptr;
}

const JointMapping* firstMapping(const RetargetConfig& config, std::string_view robotJoint) {
    for (const JointMapping& mapping : config.retargetJoints)
        if (mapping.retargetJoint == robotJoint) return &mapping;
    return nullptr;
}

bool isMapped(const RetargetConfig& config, std::string_view robotJoint) {
    const JointMapping* mapping = firstMapping(config, robotJoint);
    // An entry holding an index outside the raw joint table, such as -1, counts as unmapped.
    return mapping != nullptr && mapping->rawJoint >= 0 && mapping->rawJoint < kRawJointCount;
}

JointMapping& mapJoint(RetargetConfig& config, const std::string& robotJoint, int rawJoint, float lowerRad,
                       float upperRad) {
    JointMapping* mapping = firstMapping(config, robotJoint);
    // A missing entry is appended; the pointer to back() stays valid only until the next
    // push_back.
    if (mapping == nullptr) {
        JointMapping added;
        added.retargetJoint = robotJoint;
        config.retargetJoints.push_back(std::move(added));
        mapping = &config.retargetJoints.back();
    }
    // Stored as given, even an out-of-range index, which isMapped then reports as unmapped.
    mapping->rawJoint = rawJoint;
    // A continuous joint reads as (0, 0): taking that range would hold the joint at 0.
    if (std::isfinite(lowerRad) && std::isfinite(upperRad) && lowerRad < upperRad) {
        mapping->min = lowerRad;
        mapping->max = upperRad;
    }
    return *mapping;
}

std::optional<float> parseOffsetDegrees(std::string_view text, std::string& why) {
    // Only spaces and tabs are trimmed; a comma becomes a point, so "1,5" reads as 1.5.
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) {
        why = "the offset is empty";
        return std::nullopt;
    }
    std::string number(text);
    for (char& c : number)
        if (c == ',') c = '.';
    // from_chars reads "inf", "nan" and hexadecimal forms too: only plain decimals pass.
    for (char c : number) {
        const bool allowed = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
        if (!allowed) {
            why = fmt::format("\"{}\" is not a number of degrees", text);
            return std::nullopt;
        }
    }
    const char* begin = number.data();
    if (*begin == '+') ++begin;  // from_chars takes no leading plus
    double value = 0.0;
    // Parsed as a double and range-checked before narrowing, so a float overflow cannot produce an
    // out-of-range offset.
    const auto [end, error] = std::from_chars(begin, number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
        why = fmt::format("{} is out of range: offsets lie within ±{:g} degrees", text, kMaxOffsetDeg);
        return std::nullopt;
    }
    // Trailing text is refused: "1.5.2" stops at its second point and fails.
    if (error != std::errc() || end != number.data() + number.size()) {
        why = fmt::format("\"{}\" is not a number of degrees", text);
        return std::nullopt;
    }
    if (!std::isfinite(value) || std::fabs(value) > kMaxOffsetDeg) {
        why = fmt::format("{} is out of range: offsets lie within ±{:g} degrees", text, kMaxOffsetDeg);
        return std::nullopt;
    }
    return static_cast<float>(value);
}

} // namespace oru
