#pragma once

#include "engine/src/resources/Material.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ilx {

// The texture types of the model importer, by their numeric values (the importer's own
// enumeration), so this code needs no importer headers.
enum class ImportedTextureType : int {
    None = 0, Diffuse = 1, Specular = 2, Ambient = 3, Emissive = 4, Height = 5, Normals = 6, Shininess = 7,
    Opacity = 8, Displacement = 9, Lightmap = 10, Reflection = 11, BaseColor = 12, NormalCamera = 13,
    EmissionColor = 14, Metalness = 15, DiffuseRoughness = 16, AmbientOcclusion = 17, Unknown = 18,
    Sheen = 19, Clearcoat = 20, Transmission = 21,
};

// "BaseColor", "Normals", "MetallicRoughness"...; "Unknown" for any other type.
std::string_view textureKindName(ImportedTextureType type);

// glTF alpha mode: "OPAQUE" 0, "MASK" 1, "BLEND" 2, anything else 0.
BlendMode blendModeFromAlphaMode(std::string_view alphaMode);

// The texture paths a model's material names (empty when absent), relative to the model.
struct ImportedMaterialTextures {
    std::string baseColor;         // glTF base colour, else diffuse
    std::string normals;
    std::string metallicRoughness; // reported by the importer as the unknown type
};

// The fragment code of an imported material: one "#define" per texture present
// (HAS_BASE_COLOR, HAS_NORMAL_MAP, HAS_METAL_ROUGH_AO_MAP) and the fixed snippet.
std::string importedMaterialFragmentCode(const ImportedMaterialTextures& textures);

// The material of one imported sub-mesh: blend mode from the glTF alpha mode, each texture
// present bound to "t_" + its kind name (loaded relative to the model's folder; one that fails
// to load is left out with its define), the fragment code above, no vertex code, and the lit
// shading model: the snippet computes normals, metallic and roughness, which only lit shading
// reads, so an unlit imported model would render as a flat silhouette.
using TextureLoadFunction = std::function<std::shared_ptr<Texture>(const std::filesystem::path&)>;
std::shared_ptr<Material> buildImportedMaterial(std::string name, std::string_view alphaMode,
                                                const ImportedMaterialTextures& textures,
                                                const std::filesystem::path& modelDirectory,
                                                const TextureLoadFunction& loadTexture);

} // namespace ilx
