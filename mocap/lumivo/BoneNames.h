#pragma once

#include <string>
#include <string_view>

namespace lumivo {

// The avatar bone table index (joint tag) for a BVH joint name, or -1. Accepts the table's own
// names and the common BVH naming conventions (docs/mocap-link.md, "Joint names"): namespace
// and path prefixes ("mixamorig:Hips"), case and separators ignored, leading name parts
// dropped ("Character1_Hips"), Poser/Daz style names ("rShldr", "abdomen").
int avatarTagForBvhName(std::string_view bvhName);

// Lower-case letters and digits of a name, everything else dropped: the form names are compared in.
std::string boneNameKey(std::string_view name);

} // namespace lumivo
