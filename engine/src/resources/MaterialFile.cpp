/*
 * Turns a ".material" JSON text into a MaterialFile field by field. Every key is optional, and a
 * key that is absent keeps the struct's default value.
 */
#include "engine/src/resources/MaterialFile.h"

#include <nlohmann/json.hpp>

namespace ilx {

MaterialFile parseMaterialFile(std::string_view text) {
    const nlohmann::json json = nlohmann::json::parse(text);
    MaterialFile file;
    if (json.contains("shadingModel")) {
        // Only the exact string "DefaultLit" picks lit shading; "defaultlit" or any other spelling
        // gives Unlit.
        file.shadingModel = json.at("shadingModel").get<std::string>() == "DefaultLit" ? ShadingModel::DefaultLit
                                                                                         : ShadingModel::Unlit;
    }
    if (json.contains("blendMode")) {
        const auto mode = json.at("blendMode").get<std::string>();
        file.blendMode = mode == "Masked"        ? BlendMode::Masked
                         : mode == "Transparent" ? BlendMode::Transparent
                                                 : BlendMode::Opaque;
    }
    if (json.contains("cullMode")) {
        const auto mode = json.at("cullMode").get<std::string>();
        // An unknown string gives None, not the struct default Back, so a mistyped value draws
        // both faces.
        file.cullMode = mode == "Front" ? CullMode::Front : mode == "Back" ? CullMode::Back : CullMode::None;
    }
    if (json.contains("samplers")) {
        for (const auto& sampler : json.at("samplers")) {
            // Each entry needs both "path" and "name"; json::at throws when either is missing, and
            // the whole parse fails. Array order is kept.
            file.samplers.push_back({sampler.at("path").get<std::string>(), sampler.at("name").get<std::string>()});
        }
    }
    if (json.contains("vertexShader")) {
        file.vertexShader = json.at("vertexShader").get<std::string>();
    }
    if (json.contains("fragmentShader")) {
        file.fragmentShader = json.at("fragmentShader").get<std::string>();
    }
    return file;
}

} // namespace ilx
