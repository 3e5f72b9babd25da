#include "editor/TakeReport.h"

#include <fmt/core.h>

namespace oru {

std::string savedTakeMessage(const SavedTake& take) {
    std::string message;
    if (!take.jsonPath.empty()) {
        // The folder is the open project's; the names are what the user looks for in it.
        message = fmt::format("Take saved: {}{}{} ({} frames)", take.jsonPath.filename().string(), take.csvPath.empty() ? "" : ", ",
                              take.csvPath.filename().string(), take.frameCount);
        if (!take.error.empty()) message += fmt::format("; it ended early: {}", take.error);
        return message;
    }
    return fmt::format("Take not saved: {}", take.error.empty() ? std::string("unknown failure") : take.error);
}

} // namespace oru
