/*
 * Makes the text of the avatar's two material files and their fragment code. Both material files
 * are built by one helper, differing only in the fragment file they name, while each fragment
 * function returns fixed shader text that sets the surface colour, metallic and roughness values.
 */
#include "tools/assetgen/AvatarMaterials.h"

#include <nlohmann/json.hpp>

namespace oru::assetgen {
namespace {

// ordered_json keeps keys in insertion order, so the file lists them as written; dump(4) indents
// by four and a newline ends the file.
std::string litOpaqueMaterial(const char* fragmentFile) {
    nlohmann::ordered_json material;
    material["shadingModel"] = "DefaultLit";
    material["blendMode"] = "Opaque";
    material["cullMode"] = "Back";
    material["fragmentShader"] = fragmentFile;
    return material.dump(4) + "\n";
}

} // namespace

std::string avatarDarkMaterialJson() { return litOpaqueMaterial("kvt_robot_dark.frag"); }

// The shader text defines _executeUserCode, filling the material's fields with fixed values rather
// than sampling textures.
std::string avatarDarkFragmentCode() {
    return "// The avatar's shell: dark graphite, half rough, a little metallic.\n"
           "void _executeUserCode(inout Material material) {\n"
           "  material.baseColor = vec3(0.035, 0.037, 0.042);\n"
           "  material.metallic = 0.3;\n"
           "  material.roughness = 0.45;\n"
           "}\n";
}

std::string avatarMaskMaterialJson() { return litOpaqueMaterial("kvt_robot_mask.frag"); }

std::string avatarMaskFragmentCode() {
    return "// The avatar's chest panel: pale cyan with a faint glow, like a display.\n"
           "void _executeUserCode(inout Material material) {\n"
           "  material.baseColor = vec3(0.30, 0.75, 0.85);\n"
           "  material.metallic = 0.0;\n"
           "  material.roughness = 0.3;\n"
           "  material.emissiveColor = vec3(0.05, 0.18, 0.22);\n"
           "}\n";
}

} // namespace oru::assetgen
