#pragma once

#include "engine/src/resources/Material.h"

#include <string>
#include <string_view>
#include <vector>

namespace ilx {

// A ".material" file as written, before its files are loaded.
struct MaterialFile {
    struct Sampler {
        std::string path; // texture file, relative to the material's folder unless absolute
        std::string name; // sampler name in the shader code
    };
    ShadingModel shadingModel = ShadingModel::Unlit;
    BlendMode blendMode = BlendMode::Opaque;
    CullMode cullMode = CullMode::Back;
    std::vector<Sampler> samplers;
    std::string vertexShader;   // empty: no vertex code
    std::string fragmentShader; // empty: no fragment code
};

// Parses the JSON text. A string outside a key's list takes the list's first value ("Unlit",
// "Opaque", "None"). Throws nlohmann::json::exception for text that is not JSON or values of
// the wrong type.
MaterialFile parseMaterialFile(std::string_view text);

} // namespace ilx
