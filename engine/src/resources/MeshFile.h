#pragma once

#include "engine/src/resources/ImportedMaterial.h"
#include "engine/src/resources/ImportedMesh.h"

#include <filesystem>
#include <memory>
#include <optional>

struct aiMaterial;

namespace ilx {

class Skeleton;

// A whole model file read and packed for the GPU, with its skeleton when a mesh has bones.
struct MeshFileContents {
    ImportedMesh mesh;
    std::shared_ptr<Skeleton> skeleton;
};

// Reads a model file with the shared importer settings and packs all of its meshes (positions
// moved by the root node's transform). Materials are built with `loadTexture` (may be empty:
// no materials). Nothing, after one error line, when the importer throws
// ("Assimp throw exeption: {}"), finds no scene ("Failed to load mesh: {}"), or the packing or
// the skeleton fails.
std::optional<MeshFileContents> readMeshFile(const std::filesystem::path& file, bool isStatic, bool forceNormals,
                                             const TextureLoadFunction& loadTexture);

// The material of one imported sub-mesh (name "<file>#<material index>").
std::shared_ptr<Material> translateImportedMaterial(const aiMaterial& material, unsigned materialIndex,
                                                    const std::filesystem::path& file,
                                                    const TextureLoadFunction& loadTexture);

} // namespace ilx
