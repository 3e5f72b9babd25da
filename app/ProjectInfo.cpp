/*
 * Converts a ProjectInfo to and from project.json text with nlohmann::json.
 */
#include "app/ProjectInfo.h"

#include <nlohmann/json.hpp>

namespace oru {

using nlohmann::json;

std::string projectInfoToJsonText(const ProjectInfo& info) {
    json object = json::object();
    object["projName"] = info.projName;
    object["urdfFile"] = info.urdfFile;
    // The strict handler makes dump throw on invalid UTF-8 rather than replace it.
    return object.dump(4, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
}

ProjectInfo projectInfoFromJsonText(std::string_view text) {
    const json root = json::parse(text, /*cb=*/nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
    // A parsed value that is not an object is refused with the type_error that get would raise.
    if (!root.is_object())
        throw json::type_error::create(302, "type must be object, but is " + std::string(root.type_name()), &root);
    ProjectInfo info;
    // A missing key leaves the field empty; a member that is not a string throws.
    if (auto it = root.find("projName"); it != root.end())
        info.projName = it->get<std::string>();
    if (auto it = root.find("urdfFile"); it != root.end())
        info.urdfFile = it->get<std::string>();
    return info;
}

} // namespace oru
