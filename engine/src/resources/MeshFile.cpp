/*
 * Reads one model file into packed mesh data. STL files may first take a fast binary reader, or
 * stop early on a reported hazard. Everything else goes through the configured importer: its scene
 * is packed by importSceneMeshes, and a skinned result also gets a skeleton. Materials are
 * translated per sub-mesh through a callback that captures the file path and the texture loader.
 */
#include "engine/src/resources/MeshFile.h"

#include "engine/src/core/Log.h"
#include "engine/src/resources/BinaryStl.h"
#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/MeshImporter.h"
#include "engine/src/resources/Skeleton.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <algorithm>
#include <cctype>
#include <exception>

namespace ilx {
namespace {

// Gives an empty string when the material has no texture of this type or the lookup fails; only
// the first texture of the type is read.
std::string texturePath(const aiMaterial& material, aiTextureType type) {
    aiString path;
    if (material.GetTextureCount(type) == 0 || material.GetTexture(type, 0, &path) != AI_SUCCESS) return {};
    return path.C_Str();
}

// The extension is compared in lower case, so "Arm.STL" matches ".stl".
bool hasStlExtension(const std::filesystem::path& file) {
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == ".stl";
}

} // namespace

std::shared_ptr<Material> translateImportedMaterial(const aiMaterial& material, unsigned materialIndex,
                                                    const std::filesystem::path& file,
                                                    const TextureLoadFunction& loadTexture) {
    aiString alphaMode;
    // A missing glTF alpha mode becomes "", which blendModeFromAlphaMode treats as opaque.
    if (material.Get("$mat.gltf.alphaMode", 0, 0, alphaMode) != AI_SUCCESS) alphaMode = aiString("");
    ImportedMaterialTextures textures;
    textures.baseColor = texturePath(material, aiTextureType_BASE_COLOR);
    // The base colour texture wins; the diffuse texture is used only when there is no base colour.
    if (textures.baseColor.empty()) textures.baseColor = texturePath(material, aiTextureType_DIFFUSE);
    textures.normals = texturePath(material, aiTextureType_NORMALS);
    textures.metallicRoughness = texturePath(material, aiTextureType_UNKNOWN);
    // For example "models/arm.glb#2"; sub-meshes that share material index 2 get separate Material
    // objects with the same name.
    return buildImportedMaterial(file.generic_string() + "#" + std::to_string(materialIndex), alphaMode.C_Str(), textures,
                                 file.parent_path(), loadTexture);
}

std::optional<MeshFileContents> readMeshFile(const std::filesystem::path& file, bool isStatic, bool forceNormals,
                                             const TextureLoadFunction& loadTexture) {
    // Most robot meshes are plain binary STL, for which the importer's general vertex joining
    // costs far more than the read; the same bytes come out of our own reader. Files that need
    // the importer's repairs, and recomputed normals, go the general way.
    if (hasStlExtension(file)) {
        if (!forceNormals) {
            // When the fast reader gives nothing, an STL file still goes on to the hazard check
            // and then to the importer.
            if (std::optional<ImportedMesh> mesh = importPlainBinaryStl(file, loadTexture)) {
                MeshFileContents contents;
                contents.mesh = std::move(*mesh);
                return contents;
            }
        }
        // Only STL files get this check, and a reported hazard ends the load before the importer
        // opens the file.
        if (const std::optional<std::string> hazard = binaryStlHazard(file)) {
            ILX_ERROR("Failed to load mesh: {}", *hazard);
            return std::nullopt;
        }
    }
    Assimp::Importer importer;
    configureImporter(importer);
    const aiScene* scene = nullptr;
    // An exception from ReadFile is turned into a logged error and an empty result.
    try {
        scene = importer.ReadFile(file.string(), importPostProcessFlags(forceNormals));
    } catch (const std::exception& error) {
        ILX_ERROR("Assimp throw exeption: {}", error.what());
        return std::nullopt;
    }
    // A scene without a root node is treated the same as no scene.
    if (!scene || !scene->mRootNode) {
        ILX_ERROR("Failed to load mesh: {}", importer.GetErrorString());
        return std::nullopt;
    }
    MeshImportOptions options;
    options.isStatic = isStatic;
    if (loadTexture) {
        // The lambda captures file and loadTexture by reference; it is only called inside
        // importSceneMeshes below, while both still exist. Without loadTexture the callback stays
        // empty, and no sub-mesh gets a material.
        options.translateMaterial = [&](const aiMaterial& material, unsigned index) {
            return translateImportedMaterial(material, index, file, loadTexture);
        };
    }
    std::optional<ImportedMesh> imported = importSceneMeshes(*scene, options);
    if (!imported) return std::nullopt;
    MeshFileContents contents;
    // A null skeleton fails the whole load, even though the packed mesh itself was fine.
    if (imported->hasSkin) {
        contents.skeleton = Skeleton::build(imported->bones);
        if (!contents.skeleton) return std::nullopt;
    }
    // The mesh is moved only after Skeleton::build has read its bones.
    contents.mesh = std::move(*imported);
    return contents;
}

} // namespace ilx
