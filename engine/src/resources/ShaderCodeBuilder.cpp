/*
 * Assembles shader source text. It finds a file on a process-wide ordered list of shader folders,
 * splices in its #include directives recursively, applies text replacements, and then inserts
 * #define lines after #version. The folder list is a function-local static returned by
 * directories(); setShaderDirectories and setShaderRoot overwrite it and every lookup reads it.
 * ShaderCodeBuilder gathers defines and replacements through chainable setters, and both build and
 * buildFromString run expandIncludes before finish. One set of normalised paths is carried through
 * the recursion so each file expands at most once.
 */
#include "engine/src/resources/ShaderCodeBuilder.h"

#include "engine/src/core/FileUtil.h"
#include "engine/src/core/Log.h"

#include <fmt/format.h>

#include <cctype>
#include <stdexcept>
#include <system_error>

namespace ilx {

namespace {

std::vector<std::filesystem::path>& directories() {
    // Until a setter runs, only the engine folder is searched; the static is created on the first
    // call.
    static std::vector<std::filesystem::path> list{"../../engine/shaders"};
    return list;
}

// The file's text, or empty when it cannot be read.
std::string readOrEmpty(const std::filesystem::path& path) {
    try {
        return readTextFile(path);
    } catch (const std::exception&) {
        return {};
    }
}

// A relative folder missing from the working directory is taken relative to the executable's
// folder, so the programs work from any working directory.
std::filesystem::path resolveDirectory(const std::filesystem::path& directory) {
    std::error_code error;
    if (directory.is_absolute() || std::filesystem::is_directory(directory, error)) {
        return directory;
    }
    // The executable's path comes from /proc/self/exe on Linux; if the read fails, the folder is
    // used as given.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return directory;
    }
    const std::filesystem::path besideExecutable = executable.parent_path() / directory;
    // Falls back to the folder as given, so the caller's lookup still runs and simply finds
    // nothing there.
    return std::filesystem::is_directory(besideExecutable, error) ? besideExecutable : directory;
}

// Returns the first folder in list order that holds a regular file of that name; an empty path
// means none did, and callers test for empty().
std::filesystem::path findOnShaderDirectories(const std::filesystem::path& relative) {
    for (const auto& directory : directories()) {
        std::error_code error;
        const std::filesystem::path candidate = resolveDirectory(directory) / relative;
        // The error_code overload makes a failed status check count as not found instead of
        // throwing.
        if (std::filesystem::is_regular_file(candidate, error)) {
            return candidate;
        }
    }
    return {};
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// One match of #\s*include\s*([<"])([^>"]+)([>"]) at `hash`, the index of a '#'.
struct IncludeDirective {
    std::size_t begin = 0;
    std::size_t end = 0; // one past the closing bracket
    char open = 0;
    char close = 0;
    std::string_view name;
};

// Trace for `# include "x.h"`: from hash 0, blanks are skipped to "include" at 2, then to the
// quote at 10; the name runs from 11 to the quote at 14, giving {0, 15, '"', '"', "x.h"}.
// Mismatched brackets such as <x.h" still match here and are rejected by the caller.
bool matchInclude(std::string_view text, std::size_t hash, IncludeDirective& out) {
    std::size_t i = hash + 1;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (text.compare(i, 7, "include") != 0) return false;
    i += 7;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i >= text.size() || (text[i] != '<' && text[i] != '"')) return false;
    const std::size_t nameBegin = i + 1;
    std::size_t j = nameBegin;
    while (j < text.size() && text[j] != '>' && text[j] != '"') ++j;
    // An empty name or a missing closing bracket means this '#' is not an include.
    if (j == nameBegin || j >= text.size()) return false;
    out = {hash, j + 1, text[i], text[j], text.substr(nameBegin, j - nameBegin)};
    return true;
}

} // namespace

void setShaderDirectories(std::vector<std::filesystem::path> list) {
    directories() = std::move(list);
}

void setShaderRoot(const std::filesystem::path& applicationShaderDirectory) {
    directories() = {applicationShaderDirectory, "../../engine/shaders"};
}

const std::vector<std::filesystem::path>& shaderDirectories() {
    return directories();
}

std::string expandIncludes(std::string_view source, const std::filesystem::path& directory,
                           std::unordered_set<std::string>& included) {
    std::string out;
    out.reserve(source.size());
    std::size_t copied = 0;
    // After a match, hash is moved to the directive's last character, so the next search starts
    // after it and a '#' inside the name is never matched.
    for (std::size_t hash = source.find('#'); hash != std::string_view::npos; hash = source.find('#', hash + 1)) {
        IncludeDirective directive;
        if (!matchInclude(source, hash, directive)) {
            continue;
        }
        // Copies the plain text between the previous directive's end and this '#'.
        out.append(source.substr(copied, directive.begin - copied));
        copied = directive.end;
        const std::string_view text = source.substr(directive.begin, directive.end - directive.begin);
        hash = directive.end - 1;

        std::filesystem::path resolved;
        if (directive.open == '"' && directive.close == '"') {
            resolved = directory / std::filesystem::path(std::string(directive.name));
        } else if (directive.open == '<' && directive.close == '>') {
            resolved = findOnShaderDirectories(std::string(directive.name));
            // No folder holds the file: the path under the first folder (or the bare name) is used
            // so the failed read below emits an #error naming the include.
            if (resolved.empty()) {
                resolved = directories().empty() ? std::filesystem::path(std::string(directive.name))
                                                 : directories().front() / std::string(directive.name);
            }
        } else {
            // copied has already moved past the directive, so an ill-formed directive is dropped
            // from the output.
            ILX_WARN("Ill-formed directive: {}", text);
            continue;
        }
        const std::string key = pathKey(resolved);
        // A repeated include is removed and nothing is inserted, which acts as an include guard.
        if (!included.insert(key).second) {
            ILX_TRACE("Already included: {}, skipping", key);
            continue;
        }
        const std::string content = readOrEmpty(resolved);
        // A missing file and an empty file both become an #error line, so the failure surfaces
        // when the shader compiles.
        if (content.empty()) {
            out.append(fmt::format("#error \"{}\" not found!", directive.name));
            continue;
        }
        // The included file's own folder becomes the base for its quoted includes.
        out.append(expandIncludes(content, resolved.parent_path(), included));
    }
    // Appends the tail after the last directive; with no directives this is the whole source.
    out.append(source.substr(copied));
    return out;
}

// Example: "#version 450\nvoid main(){}" with {"A"} becomes "#version 450\n#define A\nvoid
// main(){}". Without #version, the lines go at offset 0.
std::string insertDefines(std::string source, const std::vector<std::string>& defines) {
    if (defines.empty()) {
        return source;
    }
    std::string lines;
    for (const std::string& define : defines) {
        lines.append("#define ").append(define).append("\n");
    }
    std::size_t at = 0;
    if (const std::size_t version = source.find("#version"); version != std::string::npos) {
        const std::size_t lineEnd = source.find('\n', version);
        // A #version line with no newline gets one, so the defines start on their own line.
        if (lineEnd == std::string::npos) {
            source.push_back('\n');
            at = source.size();
        } else {
            at = lineEnd + 1;
        }
    }
    source.insert(at, lines);
    return source;
}

ShaderCodeBuilder& ShaderCodeBuilder::setDefines(std::vector<std::string> defines) {
    defines_ = std::move(defines);
    return *this;
}

ShaderCodeBuilder& ShaderCodeBuilder::addDefine(std::string define) {
    defines_.push_back(std::move(define));
    return *this;
}

ShaderCodeBuilder& ShaderCodeBuilder::replace(std::string search, std::string replacement) {
    // Repeating a search string overwrites its earlier replacement.
    replacements_[std::move(search)] = std::move(replacement);
    return *this;
}

std::string ShaderCodeBuilder::build(const std::filesystem::path& relativePath) const {
    const std::filesystem::path path = findOnShaderDirectories(relativePath);
    if (path.empty()) {
        throw std::runtime_error("Failed to open file: " + relativePath.generic_string());
    }
    std::string source = readTextFile(path);
    if (source.empty()) {
        throw std::runtime_error("Empty string");
    }
    // The file itself counts as included, so a file that includes itself is not expanded
    // into itself.
    std::unordered_set<std::string> included{pathKey(path)};
    return finish(expandIncludes(source, path.parent_path(), included));
}

std::string ShaderCodeBuilder::buildFromString(std::string source, const std::filesystem::path& directory) const {
    if (source.empty()) {
        throw std::runtime_error("Empty string");
    }
    // Unlike build, the set starts empty, because the text has no file path of its own.
    std::unordered_set<std::string> included;
    return finish(expandIncludes(source, directory, included));
}

std::string ShaderCodeBuilder::finish(std::string source) const {
    // Each search replaces only its first occurrence. Iteration order of the unordered_map is
    // unspecified, so one replacement's output can be matched by another search.
    for (const auto& [search, replacement] : replacements_) {
        // An empty search would match at offset 0 and prepend the replacement.
        if (search.empty()) {
            continue;
        }
        if (const std::size_t at = source.find(search); at != std::string::npos) {
            source.replace(at, search.size(), replacement);
        }
    }
    // Defines are inserted last, so replacement searches never see the #define lines.
    return insertDefines(std::move(source), defines_);
}

} // namespace ilx
