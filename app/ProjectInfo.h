#pragma once

#include <string>
#include <string_view>

namespace oru {

// The in-memory record of "project.json".
struct ProjectInfo {
    std::string projName;  // UTF-8; the folder name for projects made by createProject
    std::string urdfFile;  // the robot description's file name, relative to the project folder

    bool operator==(const ProjectInfo&) const = default;
};

inline constexpr std::string_view kProjectFileName = "project.json";
inline constexpr std::string_view kRetargetFileName = "retarget.json";

// The written form: {"projName", "urdfFile"} in that order, four spaces of indentation, ": "
// between key and value, UTF-8 without escapes, no line break at the end. Throws nlohmann's
// type_error when a member is not valid UTF-8.
std::string projectInfoToJsonText(const ProjectInfo& info);

// Reads a project text: one JSON object followed only by white space; a missing key reads as
// "", other keys are ignored. Throws nlohmann's parse_error for text that is not strict JSON
// and its type_error when the value is not an object or a member is not a string.
ProjectInfo projectInfoFromJsonText(std::string_view text);

} // namespace oru
