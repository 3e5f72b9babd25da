#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace oru {

// One take found in part files and what became of it.
struct RecoveredTake {
    std::filesystem::path jsonPath;  // the take's JSON file now ("<stem>.json"); empty if none
    std::filesystem::path csvPath;   // its CSV file now; empty for a take without rows
    std::uint64_t frameCount = 0;    // whole frames kept
    bool recovered = false;          // false: the part files were left as they were
    std::string message;             // one line for the user, either way
};

// Mends the takes a crash (or a kill, a power loss) left in `folder` as part files
// ("<start stem>.json.part", ".csv.part", output/TakeFiles.h): each is cut back to its last
// whole record or row (a record that does not parse, a row without its line end are cut),
// both to the frames they share, closed ("]\n}\n"), synced and renamed to the local time of
// the parts' last write, with "-1", "-2", ... when taken; nothing is replaced. A take whose
// recorder is still alive (its part file is locked) is left alone, and so is a file that is
// not a recorded take. Run when a project opens; returns one entry per take found.
std::vector<RecoveredTake> recoverTakeParts(const std::filesystem::path& folder);

} // namespace oru
