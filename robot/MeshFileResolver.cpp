/*
 * Maps a mesh URI to an existing file under a project folder. The URI is split into path parts,
 * successively shorter tails are looked up under the canonical project folder, and the first
 * candidate that resolves inside the folder, is a regular file and fits the size limit is
 * returned. Filesystem calls report through std::error_code, so a failing lookup rejects the
 * candidate instead of throwing.
 */
#include "robot/MeshFileResolver.h"

#include <string>
#include <system_error>
#include <vector>

namespace oru {
namespace fs = std::filesystem;

namespace {

std::vector<std::string> pathParts(std::string_view uri) {
    constexpr std::string_view package = "package://";
    constexpr std::string_view file = "file://";
    if (uri.starts_with(package)) {
        uri.remove_prefix(package.size());
        const std::size_t slash = uri.find_first_of("/\\");
        // Drops the package name up to the first separator; with no separator nothing remains, so
        // no parts are produced.
        uri = slash == std::string_view::npos ? std::string_view() : uri.substr(slash + 1);
    } else if (uri.starts_with(file)) {
        uri.remove_prefix(file.size());
    }
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Runs once past the last separator so the final part is kept; empty parts and "." are
    // dropped, so "/a//./b" gives {"a","b"} and a leading slash no longer makes the path absolute.
    // ".." is kept here and screened by the caller.
    while (start <= uri.size()) {
        const std::size_t end = std::min(uri.find_first_of("/\\", start), uri.size());
        const std::string_view part = uri.substr(start, end - start);
        if (!part.empty() && part != ".")
            parts.emplace_back(part);
        start = end + 1;
    }
    return parts;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i]))
            return false;
    }
    return true;
}

// The entry of `folder` named `part`, exactly or else without regard to case.
std::optional<fs::path> findEntry(const fs::path& folder, const std::string& part, bool ignoreCase) {
    std::error_code error;
    const fs::path exact = folder / part;
    // symlink_status also finds a link whose target is missing; isInside later rejects it, since
    // canonical fails for it.
    if (fs::exists(fs::symlink_status(exact, error)))
        return exact;
    if (!ignoreCase)
        return std::nullopt;
    // Returns the first case-insensitive match in directory order; a folder that cannot be listed
    // yields nothing.
    fs::directory_iterator it(folder, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error))
        if (equalsIgnoringAsciiCase(it->path().filename().native(), part))
            return it->path();
    return std::nullopt;
}

bool isInside(const fs::path& file, const fs::path& folderCanonical) {
    std::error_code error;
    const fs::path real = fs::canonical(file, error);
    if (error)
        return false;
    auto f = real.begin();
    // Compares whole components, so a canonical path under a sibling folder such as /proj2 is not
    // taken as inside /proj.
    for (auto it = folderCanonical.begin(); it != folderCanonical.end(); ++it, ++f)
        if (f == real.end() || *f != *it)
            return false;
    return true;
}

} // namespace

std::optional<fs::path> resolveMeshFile(std::string_view uri, const fs::path& projectFolder) {
    const std::vector<std::string> parts = pathParts(uri);
    std::error_code error;
    const fs::path folder = fs::canonical(projectFolder, error);
    if (error || parts.empty())
        return std::nullopt;

    // Longest tail first; a tail holding ".." is skipped rather than walked.
    for (std::size_t first = 0; first < parts.size(); ++first) {
        // For parts {"..", "meshes", "a.STL"} the full path is skipped and "meshes/a.STL" is tried
        // next.
        bool climbs = false;
        for (std::size_t i = first; i < parts.size(); ++i)
            climbs = climbs || parts[i] == "..";
        if (climbs)
            continue;
        // For each tail, exact names are tried before case-insensitive ones, so a case-insensitive
        // match of a longer tail wins over an exact match of a shorter one.
        for (const bool ignoreCase : {false, true}) {
            fs::path candidate = folder;
            bool found = true;
            for (std::size_t i = first; i < parts.size() && found; ++i) {
                const std::optional<fs::path> entry = findEntry(candidate, parts[i], ignoreCase);
                found = entry.has_value();
                if (found)
                    candidate = *entry;
            }
            if (!found || !isInside(candidate, folder))
                continue;
            // status follows links, so a link inside the folder to a regular file inside it
            // qualifies; the returned path is the candidate as found, not its canonical form.
            const fs::file_status status = fs::status(candidate, error);
            if (error || !fs::is_regular_file(status))
                continue;
            const std::uintmax_t size = fs::file_size(candidate, error);
            if (error || size > kMaxMeshFileBytes)
                continue;
            return candidate;
        }
    }
    return std::nullopt;
}

} // namespace oru
