/*
 * Builds an FBX scene for the avatar from a BVH clip. First it adds one bone node per clip joint
 * in clip order, so a node's index equals its joint's index and parent indices carry over. Then,
 * for each bone of avatarMeshSubMeshCounts found in the clip, it adds a mesh node SM_<bone> under
 * that bone: boxes along the bone's segment, split into the listed number of sub-meshes. Each
 * sub-mesh gets its own material, coloured by its place around a hue circle.
 */
#include "tools/assetgen/AvatarModel.h"

#include "tools/assetgen/BoxGeometry.h"

#include <glm/geometric.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace oru::assetgen {
namespace {

// The clips' standing hip height: their root carries a zero offset and gets its height from
// the position channels.
constexpr double kHipsHeightCm = 96.0;

// hue runs over [0, 6); each channel is a triangle wave clamp(|h - 3| - 1, 0, 1) at a different
// shift. Index 0 gives red 1, green 0 and blue 0, so (0.95, 0.15, 0.15); the 0.15 floor keeps
// every colour off black.
glm::dvec3 hueColor(int index, int count) {
    const double hue = 6.0 * index / count;
    const auto channel = [hue](double shift) {
        const double h = std::fmod(hue + shift, 6.0);
        return std::clamp(std::abs(h - 3.0) - 1.0, 0.0, 1.0);
    };
    return {0.15 + 0.8 * channel(0.0), 0.15 + 0.8 * channel(4.0), 0.15 + 0.8 * channel(2.0)};
}

// The trunk and the head are blocks, not sticks: their half thickness in centimetres, and the
// head's own height (its bone has no child to run to). Limbs get 0.22 of their length.
double trunkHalfThicknessCm(std::string_view bone) {
    // A return of 0 marks a limb, whose thickness the caller derives from its length.
    if (bone == "Hips") return 11.0;
    if (bone == "Spine" || bone == "Spine1") return 10.0;
    if (bone == "Spine2") return 12.0;
    if (bone == "Neck" || bone == "Neck1") return 4.0;
    if (bone == "Head") return 9.0;
    return 0.0;
}
constexpr double kHeadHeightCm = 22.0;

} // namespace

// List order sets the order of mesh nodes and materials; each count is how many sub-meshes, each
// with its own material, the bone's segment is cut into.
const std::vector<std::pair<std::string_view, int>>& avatarMeshSubMeshCounts() {
    static const std::vector<std::pair<std::string_view, int>> counts = {
        {"Hips", 2}, {"Spine", 1}, {"Spine1", 1}, {"Spine2", 4}, {"Neck", 1}, {"Neck1", 1}, {"Head", 2},
        {"LeftShoulder", 2}, {"RightShoulder", 2}, {"LeftArm", 2}, {"RightArm", 2},
        {"LeftForeArm", 1}, {"RightForeArm", 1}, {"LeftHand", 1}, {"RightHand", 1},
        {"LeftUpLeg", 1}, {"RightUpLeg", 1}, {"LeftLeg", 2}, {"RightLeg", 2}, {"LeftFoot", 2}, {"RightFoot", 2},
        {"LeftHandThumb2", 1}, {"RightHandThumb2", 1},
        {"LeftHandIndex1", 1}, {"LeftHandIndex2", 1}, {"RightHandIndex1", 1}, {"RightHandIndex2", 1},
        {"LeftHandMiddle1", 1}, {"LeftHandMiddle2", 1}, {"RightHandMiddle1", 1}, {"RightHandMiddle2", 1},
        {"LeftHandRing1", 1}, {"LeftHandRing2", 1}, {"RightHandRing1", 1}, {"RightHandRing2", 1},
        {"LeftHandPinky1", 1}, {"LeftHandPinky2", 1}, {"RightHandPinky1", 1}, {"RightHandPinky2", 1},
    };
    return counts;
}

FbxScene buildAvatarScene(const replay::BvhClip& clip) {
    FbxScene scene;
    scene.unitScaleFactor = 1.0;
    for (const replay::BvhJoint& joint : clip.joints) {
        FbxNode node;
        node.name = joint.name;
        node.parent = joint.parent;
        // The root node is lifted to the standing hip height because the clip's root offset is
        // zero; other bones keep their offsets.
        node.translation = joint.parent < 0 ? glm::dvec3(0.0, kHipsHeightCm, 0.0) : joint.offset;
        node.isBone = true;
        scene.nodes.push_back(std::move(node));
    }
    // The total covers the whole list, bones missing from the clip included, so each sub-mesh's
    // hue does not depend on which bones the clip has.
    int totalSubMeshes = 0;
    for (const auto& [bone, count] : avatarMeshSubMeshCounts()) totalSubMeshes += count;

    const std::size_t boneCount = clip.joints.size();
    int materialIndex = 0;
    for (const auto& [boneName, subMeshCount] : avatarMeshSubMeshCounts()) {
        const auto found = std::find_if(clip.joints.begin(), clip.joints.end(),
                                        [&](const replay::BvhJoint& j) { return j.name == boneName; });
        // A bone missing from the clip gets no mesh node, and the hue index does not advance for
        // it.
        if (found == clip.joints.end()) continue;
        const int boneIndex = static_cast<int>(found - clip.joints.begin());
        // The bone's segment runs to the mean of its children; a leaf continues its own
        // direction, and a bone whose children surround it (the hips) gets a block of its own.
        glm::dvec3 childSum(0.0);
        int childCount = 0;
        // Children are found by scanning every joint's parent index.
        for (std::size_t j = 0; j < boneCount; ++j)
            if (clip.joints[j].parent == boneIndex) {
                childSum += clip.joints[j].offset;
                ++childCount;
            }
        // A leaf's segment continues 0.6 of its own offset.
        glm::dvec3 segmentEnd = childCount ? childSum / static_cast<double>(childCount) : found->offset * 0.6;
        // A segment under 4 cm, as with the hips, whose children's offsets average near zero,
        // becomes 10 cm straight up.
        if (glm::length(segmentEnd) < 4.0) segmentEnd = glm::dvec3(0.0, 10.0, 0.0);
        if (boneName == "Head") segmentEnd = glm::dvec3(0.0, kHeadHeightCm, 0.0);
        const double length = glm::length(segmentEnd);
        const double trunkHalf = trunkHalfThicknessCm(boneName);
        // Limbs get 0.22 of their length, kept within 0.5 to 7: a 30 cm bone gives 6.6, a 40 cm
        // bone 8.8, clamped to 7.
        const double halfThickness = trunkHalf > 0.0 ? trunkHalf : std::clamp(0.22 * length, 0.5, 7.0);

        FbxNode meshNode;
        meshNode.name = "SM_" + std::string(boneName);
        meshNode.parent = boneIndex;
        BoxGeometryBuilder builder;
        // Sub-mesh s covers the fraction s/n to (s+1)/n of the segment: Spine2's four boxes are
        // its quarters. Each appends a scene material whose index the mesh node records in
        // sub-mesh order.
        for (int s = 0; s < subMeshCount; ++s) {
            const glm::dvec3 from = segmentEnd * (static_cast<double>(s) / subMeshCount);
            const glm::dvec3 to = segmentEnd * (static_cast<double>(s + 1) / subMeshCount);
            builder.addBoxAlong(from, to, halfThickness, s);
            scene.materials.push_back({meshNode.name + "_" + std::to_string(s), hueColor(materialIndex, totalSubMeshes)});
            meshNode.materials.push_back(static_cast<int>(scene.materials.size()) - 1);
            ++materialIndex;
        }
        meshNode.geometry = builder.take();
        scene.nodes.push_back(std::move(meshNode));
    }
    return scene;
}

} // namespace oru::assetgen
