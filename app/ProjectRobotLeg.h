#pragma once

#include "retarget/RetargetConfig.h"

#include <filesystem>
#include <string>

namespace oru {

// The robot's leg of a project, metres, for the root scale "auto" (retarget/RootScale.h):
// the configuration's legLength when it sets one, else hip to ankle at the zero pose of the
// description its "project.json" names (the file of that name in the project folder). 0, with
// the reason in `error`, when neither can be had.
double projectRobotLegLengthM(const std::filesystem::path& projectFolder, const RetargetConfig& config,
                              std::string& error);

} // namespace oru
