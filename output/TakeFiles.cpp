#include "output/TakeFiles.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

namespace oru {
namespace {

// Enough for any folder: a stem taken this many times means something else is wrong.
constexpr int kMaxStemSuffix = 9999;

} // namespace

std::string takeStemFromLocalTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // Digits and dashes only: the same under every locale.
    return fmt::format("{:04}-{:02}-{:02}-{:02}-{:02}-{:02}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::string takeStemWithSuffix(const std::string& stem, int suffix) {
    return suffix == 0 ? stem : stem + "-" + std::to_string(suffix);
}

std::error_code renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return {errno, std::generic_category()};
    // A file system without the atomic form: a hard link fails on an existing name.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST)
        return std::make_error_code(std::errc::file_exists);
    // Nor hard links (FAT, some network shares): check, then rename.
    std::error_code status;
    if (std::filesystem::exists(to, status))
        return std::make_error_code(std::errc::file_exists);
    std::error_code renamed;
    std::filesystem::rename(from, to, renamed);
    return renamed;
}

bool syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool publishTakeParts(const std::filesystem::path& folder, const std::string& stem,
                      const std::filesystem::path& jsonPart, const std::filesystem::path& csvPart,
                      PublishedTake& published, std::string& error) {
    struct Part {
        const std::filesystem::path& from;
        std::string_view extension;
    };
    const Part parts[2] = {{jsonPart, kTakeJsonExtension}, {csvPart, kTakeCsvExtension}};
    for (int suffix = 0; suffix <= kMaxStemSuffix; ++suffix) {
        const std::string candidate = takeStemWithSuffix(stem, suffix);
        std::filesystem::path targets[2];
        bool moved[2] = {false, false};
        bool taken = false;
        std::string failure;
        for (int i = 0; i < 2 && !taken && failure.empty(); ++i) {
            targets[i] = folder / (candidate + std::string(parts[i].extension));
            std::error_code ignored;
            if (parts[i].from.empty()) {
                // A file of that stem from elsewhere would pair with ours: the stem must be free for both.
                taken = std::filesystem::exists(targets[i], ignored);
                continue;
            }
            const std::error_code renamed = renameNoReplace(parts[i].from, targets[i]);
            if (renamed == std::errc::file_exists)
                taken = true;
            else if (renamed)
                failure = "cannot rename " + parts[i].from.string() + " to " + targets[i].string() + ": " + renamed.message();
            else
                moved[i] = true;
        }
        if (!taken && failure.empty()) {
            syncFolder(folder);
            published.jsonPath = jsonPart.empty() ? std::filesystem::path{} : targets[0];
            published.csvPath = csvPart.empty() ? std::filesystem::path{} : targets[1];
            return true;
        }
        // Put back what moved (its part name is free: it was just there), then the next stem.
        for (int i = 0; i < 2; ++i) {
            if (moved[i] && renameNoReplace(targets[i], parts[i].from)) {
                error = (failure.empty() ? "" : failure + "; ") + "the file stays " + targets[i].string();
                return false;
            }
        }
        if (!failure.empty()) {
            error = failure;
            return false;
        }
    }
    error = "no free name for the take " + stem + " in " + folder.string();
    return false;
}

} // namespace oru
