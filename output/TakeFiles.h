#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace oru {

// Names and renames of a recorded take's files. A take is two files in the project folder,
// "<stem>.json" and "<stem>.csv" (no CSV for a take without frames). While it is recorded they
// are part files, "<start stem>.json.part" and "<start stem>.csv.part"; when it ends they get
// the stem of the local time at the end. A name already taken gets "-1", "-2", ... (the same
// for both files); no file is ever replaced.

inline constexpr std::string_view kTakeJsonExtension = ".json";
inline constexpr std::string_view kTakeCsvExtension = ".csv";
inline constexpr std::string_view kTakePartSuffix = ".part";

// The local date and time as "%Y-%m-%d-%H-%M-%S" (2024-05-01-13-45-07).
std::string takeStemFromLocalTime(std::chrono::system_clock::time_point time);

// "<stem>" for suffix 0, else "<stem>-<suffix>".
std::string takeStemWithSuffix(const std::string& stem, int suffix);

// Renames `from` to `to` unless `to` exists (then std::errc::file_exists and nothing moves).
// Atomic where the file system supports it; elsewhere a check followed by the rename.
std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Makes the renames and creations in `folder` durable (fsync of the folder); false on failure.
bool syncFolder(const std::filesystem::path& folder);

// The files of a take once renamed.
struct PublishedTake {
    std::filesystem::path jsonPath;  // empty when the take has no JSON part
    std::filesystem::path csvPath;   // empty when the take has no CSV
};

// Renames `jsonPart` and `csvPart` (either may be empty: a take without CSV, a part whose
// partner is lost) to "<stem>.json" and "<stem>.csv" in
// `folder`, adding "-1", "-2", ... to the stem until both names are free; never replaces a
// file, and the pair always shares its stem. False with a message when a rename fails for
// another reason (the part files are then where they were).
bool publishTakeParts(const std::filesystem::path& folder, const std::string& stem,
                      const std::filesystem::path& jsonPart, const std::filesystem::path& csvPart,
                      PublishedTake& published, std::string& error);

} // namespace oru
