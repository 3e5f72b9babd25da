/*
 * Finds the project's robot leg length. A positive, finite legLength in the configuration wins.
 * Otherwise the URDF that project.json names is read from the project folder and measured by
 * robotLegLengthM.
 */
#include "app/ProjectRobotLeg.h"

#include "app/ProjectInfo.h"
#include "engine/src/core/FileUtil.h"
#include "retarget/RootScale.h"
#include "robot/UrdfReader.h"

#include <fmt/format.h>

#include <cmath>
#include <exception>

namespace oru {

double projectRobotLegLengthM(const std::filesystem::path& projectFolder, const RetargetConfig& config,
                              std::string& error) {
    // NaN, infinity, zero and negative lengths all fall through to the description.
    if (config.legLength > 0.0f && std::isfinite(config.legLength))
        return config.legLength;
    std::string why;
    std::filesystem::path urdfPath;
    try {
        // A missing or malformed project.json throws and ends here with 0.
        const ProjectInfo info = projectInfoFromJsonText(ilx::readTextFile(projectFolder / kProjectFileName));
        // The file name only: the description lies in the project folder.
        urdfPath = projectFolder / std::filesystem::path(info.urdfFile).filename();
    } catch (const std::exception& e) {
        error = fmt::format("the project's robot description cannot be found ({}); set \"legLength\" in "
                            "retarget.json", e.what());
        return 0.0;
    }
    UrdfModel model;
    // Both failures tell the user to set legLength by hand, since a set length skips the file
    // lookup entirely.
    if (!readUrdfFile(urdfPath, model, why)) {
        error = fmt::format("the project's robot description cannot be read ({}); set \"legLength\" in "
                            "retarget.json", why);
        return 0.0;
    }
    return robotLegLengthM(config, model, error);
}

} // namespace oru
