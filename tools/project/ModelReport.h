#pragma once

#include "robot/UrdfModel.h"

#include <filesystem>
#include <string>

namespace oru::project {

struct ModelReport {
    std::string text;        // one line per link, then the counts
    std::size_t missingMeshes = 0;
};

// Describes `model` link by link: the parent joint (name, type, axis, limits) and each mesh
// with the file it resolves to in `meshFolder` (oru::resolveMeshFile), or "missing"; then the
// counts of links, joints by type and meshes. An empty `meshFolder` reports every mesh missing.
// Numbers are written the same under every locale.
ModelReport describeModel(const UrdfModel& model, const std::filesystem::path& meshFolder);

} // namespace oru::project
