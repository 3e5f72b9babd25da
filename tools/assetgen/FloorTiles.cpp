/*
 * Produces the three files of the ground material: a JSON material description, a fragment shader
 * snippet and a procedurally drawn PNG texture. The JSON names both the texture file and the
 * shader file, and the sampler name it declares is the one the shader samples. All three are
 * returned as strings for the caller to write.
 */
#include "tools/assetgen/FloorTiles.h"

#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include <cstdint>
#include <vector>

namespace oru::assetgen {

std::string floorTilesMaterialJson() {
    // ordered_json keeps the keys in insertion order, so the output is stable from run to run.
    // dump(4) indents by four spaces.
    nlohmann::ordered_json material;
    material["shadingModel"] = "DefaultLit";
    material["blendMode"] = "Opaque";
    material["cullMode"] = "Back";
    // "t_BaseColor" must match the sampler used in floorTilesFragmentCode.
    material["samplers"] = nlohmann::ordered_json::array({{{"path", "floor_tiles_albedo.png"}, {"name", "t_BaseColor"}}});
    material["fragmentShader"] = "floor_tiles.frag";
    return material.dump(4) + "\n";
}

std::string floorTilesFragmentCode() {
    return "// Ground tiles: the texture's colour, slightly rough.\n"
           "void _executeUserCode(inout Material material) {\n"
           "  material.baseColor = texture(t_BaseColor, getTexCoord0()).rgb;\n"
           "  material.roughness = 0.75;\n"
           "}\n";
}

std::string floorTilesAlbedoPng() {
    constexpr int kSide = 256;
    constexpr int kGroutPx = 4;
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(kSide) * kSide * 3);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            // Only half the grout width sits on each edge, so two tiles placed side by side form a
            // full 4 px line.
            const bool grout = x < kGroutPx / 2 || x >= kSide - kGroutPx / 2 || y < kGroutPx / 2 || y >= kSide - kGroutPx / 2;
            // Pixels are light when x and y fall in the same half. For example, (10, 200) is a
            // dark quarter: shade 140 with blue 146.
            const bool light = (x < kSide / 2) == (y < kSide / 2);
            const std::uint8_t shade = grout ? 70 : light ? 175 : 140;
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * kSide + x) * 3];
            pixel[0] = shade;
            pixel[1] = shade;
            pixel[2] = static_cast<std::uint8_t>(shade + (grout ? 0 : 6));
        }
    }
    std::string png;
    // The callback appends each chunk stb produces to the string, with a row stride of kSide × 3
    // bytes.
    stbi_write_png_to_func(
        [](void* context, void* data, int size) { static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size)); },
        &png, kSide, kSide, 3, rgb.data(), kSide * 3);
    return png;
}

} // namespace oru::assetgen
