#pragma once

#include "tools/assetgen/FbxAsciiWriter.h"
#include "tools/replay_server/BvhClip.h"

#include <string_view>
#include <utility>
#include <vector>

namespace oru::assetgen {

// The mesh nodes of the avatar and how many sub-meshes (materials) each carries; the editor
// assigns its materials by these sub-mesh indices.
const std::vector<std::pair<std::string_view, int>>& avatarMeshSubMeshCounts();

// The avatar in the clip skeleton's rest pose, in centimetres: one "LimbNode" per joint of the
// clip, named as the joint, and under each bone of the mesh list a "SM_<bone>" node whose
// geometry is one box per sub-mesh along the bone, each with its own colour.
FbxScene buildAvatarScene(const replay::BvhClip& restPoseClip);

} // namespace oru::assetgen
