#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace ilx {

// The whole file as a byte string. Throws std::runtime_error "Failed to open file: <path>"
// when it cannot be opened, and "Failed to read file: <path>" when reading fails midway.
std::string readTextFile(const std::filesystem::path& path);

// Replaces the file with `text`, whole: the text goes to a temporary file in the same folder,
// which is flushed and then renamed over the target, so a crash or a full disk never leaves a
// half-written file behind. Throws std::runtime_error "Failed to open file: <path>" when the
// temporary file cannot be created and "Failed to write to file: <path>" when writing or the
// final rename fails; the old file is untouched in both cases. A file that exists but may not
// be written (read-only) is refused like one that cannot be opened.
void writeTextFile(const std::filesystem::path& path, std::string_view text);

// The file exists and may not be written by this process: what writeTextFile refuses, for a
// caller that tells the user before handing the write to another thread.
bool isReadOnlyFile(const std::filesystem::path& path);

// One spelling per file for caches and include guards, without touching the disk: the path
// made absolute (kept as given when that fails), lexically normal, with '/' separators.
std::string pathKey(const std::filesystem::path& path);

// Copies the contents of folder `from` into folder `to` (created when missing), recursively,
// overwriting files of the same name. Regular files (a link to one is copied as the file)
// and folders are copied; a link to a folder is not followed (it could loop), FIFOs, sockets
// and devices are left out, each with a warning. A `to` inside `from` is refused before
// anything is copied (the copy would grow into itself). Returns false on any error instead of
// throwing, with the reason in `error` when given.
bool copyTree(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error = nullptr);

} // namespace ilx
