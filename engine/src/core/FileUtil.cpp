#include "engine/src/core/FileUtil.h"

#include "engine/src/core/Log.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>
#include <unistd.h>

namespace ilx {
namespace fs = std::filesystem;

std::string readTextFile(const fs::path& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw std::runtime_error("Failed to open file: " + path.string());
    std::string text;
    // A regular file is read in one piece (a mesh of megabytes must not be regrown chunk by
    // chunk); whatever its size said, reading goes on to the end.
    struct stat status {};
    if (::fstat(::fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
        text.resize(static_cast<std::size_t>(status.st_size));
        text.resize(std::fread(text.data(), 1, text.size(), file));
    }
    char buffer[64 * 1024];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    // A folder opens fine with fopen on Linux and fails on the first read.
    if (failed)
        throw std::runtime_error("Failed to read file: " + path.string());
    return text;
}

namespace {

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

} // namespace

bool isReadOnlyFile(const fs::path& path) {
    return ::access(path.c_str(), F_OK) == 0 && ::access(path.c_str(), W_OK) != 0;
}

void writeTextFile(const fs::path& path, std::string_view text) {
    // A file the user made read-only stays as it is: the rename below would replace it
    // whatever its permissions say.
    if (isReadOnlyFile(path))
        throw std::runtime_error("Failed to open file: " + path.string());
    // The temporary lies beside the target so the rename stays within one file system.
    fs::path temporary = path;
    temporary += ".tmp-XXXXXX";
    std::string pattern = temporary.string();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw std::runtime_error("Failed to open file: " + path.string());

    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    // Keep the permissions an existing file had; a new file gets the usual 0644.
    struct stat previous {};
    const mode_t mode = ::stat(path.c_str(), &previous) == 0 ? (previous.st_mode & 07777) : 0644;
    ok = ::fchmod(fd, mode) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (ok)
        ok = std::rename(pattern.c_str(), path.c_str()) == 0;
    if (!ok) {
        std::remove(pattern.c_str());
        throw std::runtime_error("Failed to write to file: " + path.string());
    }
}

std::string pathKey(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).lexically_normal().generic_string();
}

namespace {

bool failCopy(std::string* error, std::string text) {
    if (error)
        *error = std::move(text);
    return false;
}

// True when `inner` is `outer` or lies below it, comparing the paths with links resolved as
// far as they exist.
bool isWithin(const fs::path& inner, const fs::path& outer) {
    std::error_code ignored;
    const fs::path a = fs::weakly_canonical(fs::absolute(inner, ignored), ignored);
    const fs::path b = fs::weakly_canonical(fs::absolute(outer, ignored), ignored);
    auto it = a.begin();
    for (const fs::path& part : b) {
        if (part.empty())
            continue; // a trailing separator
        if (it == a.end() || *it != part)
            return false;
        ++it;
    }
    return true;
}

} // namespace

bool copyTree(const fs::path& from, const fs::path& to, std::string* error) {
    std::error_code ec;
    if (!fs::is_directory(from, ec))
        return failCopy(error, from.string() + " is not a folder");
    if (isWithin(to, from))
        return failCopy(error, to.string() + " lies inside " + from.string());
    fs::create_directories(to, ec);
    if (ec)
        return failCopy(error, "cannot create " + to.string() + ": " + ec.message());

    // Explicit stack of (source folder, destination folder): no recursion, no links followed.
    std::vector<std::pair<fs::path, fs::path>> pending{{from, to}};
    while (!pending.empty()) {
        const auto [source, destination] = pending.back();
        pending.pop_back();
        fs::directory_iterator it(source, ec);
        if (ec)
            return failCopy(error, "cannot read " + source.string() + ": " + ec.message());
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            const fs::path entry = it->path();
            const fs::path target = destination / entry.filename();
            const fs::file_status own = fs::symlink_status(entry, ec);
            if (ec)
                return failCopy(error, "cannot read " + entry.string() + ": " + ec.message());
            if (fs::is_directory(own)) {
                fs::create_directory(target, ec);
                if (ec)
                    return failCopy(error, "cannot create " + target.string() + ": " + ec.message());
                pending.emplace_back(entry, target);
                continue;
            }
            const fs::file_status followed = fs::is_symlink(own) ? fs::status(entry, ec) : own;
            if (fs::is_regular_file(followed)) {
                fs::copy_file(entry, target, fs::copy_options::overwrite_existing, ec);
                if (ec)
                    return failCopy(error, "cannot copy " + entry.string() + ": " + ec.message());
            } else if (fs::is_directory(followed)) {
                ILX_WARN("Not following the folder link {}", entry.string());
            } else {
                ILX_WARN("Left out {}: not a regular file", entry.string());
            }
            ec.clear();
        }
        if (ec)
            return failCopy(error, "cannot read " + source.string() + ": " + ec.message());
    }
    return true;
}

} // namespace ilx
