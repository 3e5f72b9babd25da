#pragma once

#include "engine/src/renderer/Texture.h"
#include "engine/src/resources/Material.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ilx {

class Mesh;
class RenderContext;

// A decoded image as `loadTexture` hands it back (the sky conversion uses it).
struct ImageRecord {
    std::uint32_t format = 0;        // GL_RED, GL_RGB or GL_RGBA
    std::uint32_t componentType = 0; // GL_UNSIGNED_BYTE or GL_FLOAT
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::vector<std::uint8_t> pixels; // bottom row first
};

// Loads textures and materials once per file. Files are looked up as given, then under the
// second root, then under the asset root; the first that exists wins and is the cache key
// (normalised, so "a/../b.png" and "b.png" share one entry).
class ResourceManager {
public:
    // `context` must outlive the manager and every texture it hands out.
    ResourceManager(RenderContext& context, std::filesystem::path assetRoot, std::filesystem::path secondRoot = {});

    std::optional<std::filesystem::path> findFile(const std::filesystem::path& path) const;

    // Null (after one error line) when the file is missing, cannot be decoded, or is larger
    // than the driver's largest texture.
    std::shared_ptr<Texture> loadTexture(const std::string& path, ImageRecord* image = nullptr);
    // Null (after one error line, nothing cached) when the file is missing, is not valid JSON,
    // or has values of the wrong type.
    std::shared_ptr<Material> loadMaterial(const std::string& path);

    // One file becomes one shared mesh, cached by the normalised path it was found at. Null
    // when the file is found nowhere ("Mesh file {} not exists") or does not import ("Failed
    // to load mesh {}"); nothing is cached then. `isStatic` leaves out skinning and the
    // skeleton; `forceNormals` recomputes the normals.
    std::shared_ptr<Mesh> loadMesh(const std::string& path, bool isStatic, bool forceNormals);

    // Releases every cached mesh, material and texture (their GL objects with the last user).
    void clear();

private:
    RenderContext& context_;
    std::filesystem::path assetRoot_;
    std::filesystem::path secondRoot_;
    std::unordered_map<std::string, std::shared_ptr<Texture>> textures_;
    std::unordered_map<std::string, std::shared_ptr<Material>> materials_;
    std::unordered_map<std::string, std::shared_ptr<Mesh>> meshes_;
};

} // namespace ilx
