#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace oru {

// Mesh files larger than this are not handed to the importer.
inline constexpr std::uintmax_t kMaxMeshFileBytes = 256u * 1024u * 1024u;

// Finds the file a mesh URI of a robot description names inside the project folder.
//
// "package://PKG/REST", "file://PATH" and relative URIs ('\' counts as a separator) are
// reduced to their path parts; that path and each of its shorter tails ("meshes/visual/a.STL",
// "visual/a.STL", "a.STL") are tried in the project folder, each first with the exact names and
// then matching every part without regard to ASCII case. Only a regular file of at most
// kMaxMeshFileBytes that lies inside the project folder after following links qualifies: a
// ".." part, an absolute path or a link leading out never reaches a file outside, and a FIFO
// or a device is never opened. Returns the file (project folder / relative path) or nothing.
std::optional<std::filesystem::path> resolveMeshFile(std::string_view uri, const std::filesystem::path& projectFolder);

} // namespace oru
