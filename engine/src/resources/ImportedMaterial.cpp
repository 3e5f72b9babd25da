/*
 * Turns an imported material's alpha mode and texture paths into an engine Material.
 * textureKindName maps importer texture types to the sampler names, used with a "t_" prefix.
 * importedMaterialFragmentCode writes a shader snippet whose defines match the textures it is
 * given. buildImportedMaterial loads each texture through the caller's function and passes only
 * the textures that loaded to the snippet, so the snippet samples only the samplers it binds.
 */
#include "engine/src/resources/ImportedMaterial.h"

namespace ilx {

std::string_view textureKindName(ImportedTextureType type) {
    switch (type) {
    // Several types share one name, so Diffuse and BaseColor both bind t_BaseColor.
    case ImportedTextureType::Diffuse: case ImportedTextureType::BaseColor: return "BaseColor";
    case ImportedTextureType::Specular: return "Specular";
    case ImportedTextureType::Ambient: return "Ambient";
    case ImportedTextureType::Emissive: case ImportedTextureType::EmissionColor: return "Emissive";
    case ImportedTextureType::Height: return "Height";
    case ImportedTextureType::Normals: return "Normals";
    case ImportedTextureType::Shininess: return "Shininess";
    case ImportedTextureType::Opacity: return "Opacity";
    case ImportedTextureType::Displacement: return "Displacement";
    case ImportedTextureType::Lightmap: case ImportedTextureType::AmbientOcclusion: return "AmbientOcclusion";
    case ImportedTextureType::Reflection: return "Reflection";
    case ImportedTextureType::Metalness: return "Metallic";
    case ImportedTextureType::DiffuseRoughness: return "Roughness";
    // buildImportedMaterial passes Unknown for the metallic-roughness texture, so it binds as
    // t_MetallicRoughness, the sampler the snippet reads.
    case ImportedTextureType::Unknown: return "MetallicRoughness";
    case ImportedTextureType::Transmission: return "Transmission";
    default: return "Unknown";
    }
}

BlendMode blendModeFromAlphaMode(std::string_view alphaMode) {
    if (alphaMode == "MASK") return BlendMode::Masked;
    if (alphaMode == "BLEND") return BlendMode::Transparent;
    // Any other value, including an empty one, gives an opaque material.
    return BlendMode::Opaque;
}

std::string importedMaterialFragmentCode(const ImportedMaterialTextures& textures) {
    std::string code;
    // The snippet raises base colour to the power 2.2. In masked mode, alpha above 0.7 becomes
    // fully opaque and anything else fully transparent.
    if (!textures.baseColor.empty()) code += "#define HAS_BASE_COLOR\n";
    if (!textures.normals.empty()) code += "#define HAS_NORMAL_MAP\n";
    // The snippet reads metallic from the map's blue channel and roughness from its green channel.
    // The red and alpha channels are not read.
    if (!textures.metallicRoughness.empty()) code += "#define HAS_METAL_ROUGH_AO_MAP\n";
    // Inputs and outputs of the snippet are those of the geometry passes' fragment shaders
    // (see GBufferPass.frag): fs_in.texCoord0, getNormal(), and the material record.
    code += R"(
void _executeUserCode(inout Material material) {
  vec2 texCoord = getTexCoord0();
#ifdef HAS_BASE_COLOR
  vec4 baseColor = texture(t_BaseColor, texCoord);
  material.baseColor = pow(baseColor.rgb, vec3(2.2));
#  if BLEND_MODE == BLEND_MODE_MASKED
  material.opacity = baseColor.a > 0.7 ? 1.0 : 0.0;
#  endif
#endif
#ifdef HAS_NORMAL_MAP
  material.normal = tangentToWorld(texture(t_Normals, texCoord).rgb * 2.0 - 1.0);
#endif
#ifdef HAS_METAL_ROUGH_AO_MAP
  vec4 metallicRoughness = texture(t_MetallicRoughness, texCoord);
  material.metallic = metallicRoughness.b;
  material.roughness = metallicRoughness.g;
#endif
}
)";
    return code;
}

std::shared_ptr<Material> buildImportedMaterial(std::string name, std::string_view alphaMode,
                                                const ImportedMaterialTextures& textures,
                                                const std::filesystem::path& modelDirectory,
                                                const TextureLoadFunction& loadTexture) {
    Material::Description d;
    d.name = std::move(name);
    d.shadingModel = ShadingModel::DefaultLit;
    d.blendMode = blendModeFromAlphaMode(alphaMode);
    ImportedMaterialTextures loaded;
    // Empty paths are skipped, and so is every path when no loader is given. Relative paths are
    // resolved against the model's directory.
    auto bind = [&](const std::string& path, ImportedTextureType type, std::string& loadedPath) {
        if (path.empty() || !loadTexture) {
            return;
        }
        const std::filesystem::path p(path);
        // A loader that yields nothing leaves the sampler unbound and its path unrecorded, so its
        // define stays off.
        if (auto texture = loadTexture(p.is_absolute() ? p : modelDirectory / p)) {
            d.textures["t_" + std::string(textureKindName(type))] = std::move(texture);
            loadedPath = path;
        }
    };
    bind(textures.baseColor, ImportedTextureType::BaseColor, loaded.baseColor);
    bind(textures.normals, ImportedTextureType::Normals, loaded.normals);
    bind(textures.metallicRoughness, ImportedTextureType::Unknown, loaded.metallicRoughness);
    // The snippet is built from the textures that loaded, not the ones requested.
    d.fragmentCode = importedMaterialFragmentCode(loaded);
    return std::make_shared<Material>(std::move(d));
}

} // namespace ilx
