#pragma once

#include <string>

namespace oru::assetgen {

// The avatar's two material files in "materials/kvt_robot": "kvt_robot_dark.material" (the
// dark shell parts: graphite, half rough, a little metallic) and "kvt_robot_mask.material"
// (the chest panel: pale cyan that glows a little, so it reads as a display). Both lit and
// opaque, coloured by their fragment code ("kvt_robot_dark.frag", "kvt_robot_mask.frag")
// without textures; the avatar's other sub-meshes keep the model's own colours.
std::string avatarDarkMaterialJson();
std::string avatarDarkFragmentCode();
std::string avatarMaskMaterialJson();
std::string avatarMaskFragmentCode();

} // namespace oru::assetgen
