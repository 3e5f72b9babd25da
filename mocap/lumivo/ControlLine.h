#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumivo {

// Control lines of the link (docs/mocap-link.md, "Control lines"): '@' first, TAB between fields.

inline constexpr std::string_view kSubscribeLine = "@SUBSCRIBE";
inline constexpr std::string_view kByeLine = "@BYE";
inline constexpr std::size_t kMaxRequiredItems = 64;
inline constexpr std::size_t kMaxControlNameBytes = 255;

struct ProgressRequiredLine {
    std::uint32_t commandId = 0;
    std::vector<std::string> names;
};

struct ProgressStepLine {
    std::uint32_t commandId = 0;
    std::uint32_t status = 0; // 0 prepare, 1 countdown, 2 progress (others passed through)
    std::string stepName;
    std::uint32_t countdown = 0;
    std::uint32_t progress = 0;
};

struct ResultLine {
    std::uint32_t commandId = 0;
    std::int32_t code = 0;
};

struct NoticeLine {
    std::uint32_t notice = 0; // 0 record started, 1 stopped, 2 finished, 3 system update
};

struct UnknownControlLine {};

struct MalformedControlLine {
    std::string detail;
};

using ServerControlLine = std::variant<ProgressRequiredLine, ProgressStepLine, ResultLine, NoticeLine,
                                       UnknownControlLine, MalformedControlLine>;

// A trimmed line starting with '@' from the server.
ServerControlLine parseServerControlLine(std::string_view line);

// "@COMMAND\t<id>\t<kind>\t<param>" without a line end.
std::string formatCommandLine(std::uint32_t commandId, std::uint32_t kind, std::int32_t parameter);

} // namespace lumivo
