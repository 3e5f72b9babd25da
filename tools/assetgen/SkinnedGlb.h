#pragma once

#include <string>

namespace oru::assetgen {

// Test fixture variants of one small skinned glTF binary: a strip of 6 vertices and 4
// triangles, 2 m tall, skinned to the joints "Root" (at the origin) and "Child" (1 m up),
// both under the node "Armature". Bottom vertices follow Root only, middle ones both at 0.5,
// top ones Child only.
struct SkinnedGlbOptions {
    bool duplicateNames = false;  // the mesh node also named "Root", the armature named ""
    bool nanInverseBind = false;       // the second inverse bind matrix holds NaN
};

std::string writeSkinnedGlb(const SkinnedGlbOptions& options);

} // namespace oru::assetgen
