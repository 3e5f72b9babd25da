#pragma once

#include "engine/src/resources/ImportedMesh.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct aiMaterial;
struct aiScene;

namespace ilx {

// Joint slot values of a vertex influenced by fewer than four bones.
inline constexpr std::int32_t kEmptyJointIndex = 127;

struct MeshImportOptions {
    // Leaves out the joint attributes, the bone list and the skin.
    bool isStatic = false;
    // Whole-file loads move positions by the root node's transform; one-node loads do not.
    bool applyRootTransform = true;
    // The scene meshes to pack, in this order; empty: all of them in scene order.
    std::vector<unsigned> meshIndices;
    // The material of each sub-mesh; may be empty (no materials).
    std::function<std::shared_ptr<Material>(const aiMaterial&, unsigned materialIndex)> translateMaterial;
};

// Packs the chosen meshes of an imported scene into one vertex and one index byte vector with
// one sub-mesh per mesh. Nothing (after one error line) when there is nothing to draw, a bone
// offset is not finite, or a bone count does not fit the skeleton.
std::optional<ImportedMesh> importSceneMeshes(const aiScene& scene, const MeshImportOptions& options);

// Every node of the tree, depth first with parents before children; parents are found by
// node, not by name, since names repeat and may be empty.
std::vector<BoneEntry> collectBones(const aiScene& scene);

} // namespace ilx
