#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ilx {

// Where shader files are looked up, in order: the application's shader folder, then the
// engine's ("../../engine/shaders"). `build` and "<...>" includes take the first folder
// holding the file. Process-wide; set once at start-up, on the frame thread.
void setShaderDirectories(std::vector<std::filesystem::path> directories);
// The application's folder first, then the engine's.
void setShaderRoot(const std::filesystem::path& applicationShaderDirectory);
const std::vector<std::filesystem::path>& shaderDirectories();

// Expands a shader source: "#include" directives (quoted names against the including file's
// folder, bracketed names against the shader folders), then text replacements, then one
// "#define" line per define right after the "#version" line.
class ShaderCodeBuilder {
public:
    ShaderCodeBuilder& setDefines(std::vector<std::string> defines);
    ShaderCodeBuilder& addDefine(std::string define);
    // The first occurrence of `search` becomes `replacement`; absent text changes nothing.
    ShaderCodeBuilder& replace(std::string search, std::string replacement);

    // Reads the first file found on the shader folders. Throws std::runtime_error "Empty
    // string" for an empty file and "Failed to open file: <name>" when no folder holds it.
    std::string build(const std::filesystem::path& relativePath) const;
    // The same expansion over a text that came from `directory` (material code).
    std::string buildFromString(std::string source, const std::filesystem::path& directory) const;

private:
    std::string finish(std::string source) const;

    std::vector<std::string> defines_;
    std::unordered_map<std::string, std::string> replacements_;
};

// Expands every include of `source` (a file of `directory`) in place. `included` holds the
// normalised paths already expanded (the top file among them) and grows.
std::string expandIncludes(std::string_view source, const std::filesystem::path& directory,
                           std::unordered_set<std::string>& included);

// Inserts one "#define <text>\n" line per define after the first "#version" line, or at the
// very beginning without one.
std::string insertDefines(std::string source, const std::vector<std::string>& defines);

} // namespace ilx
