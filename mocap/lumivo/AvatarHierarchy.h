#pragma once

namespace lumivo {

// The parent of an avatar bone table joint in the standard humanoid hierarchy (Hips -> Spine ->
// Spine1 -> Spine2 -> Neck -> Neck1 -> Head; Spine2 -> shoulders -> arms -> hands -> fingers;
// Hips -> legs -> feet), or -1 for Hips and for tags outside the table.
int avatarParentTag(int tag);

} // namespace lumivo
