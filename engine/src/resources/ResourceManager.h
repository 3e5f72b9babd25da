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

    // The second root: the open project's folder, where robot meshes are looked up. Empty:
    // none. Cached resources stay cached (their keys are the paths they were found at).
    void setProjectFolder(std::filesystem::path folder) { secondRoot_ = std::move(folder); }
    const std::filesystem::path& projectFolder() const { return secondRoot_; }

    // Null (after one error line) when the file is missing, cannot be decoded, or is larger
    // than the driver's largest texture.
    std::shared_ptr<Texture> loadTexture(const std::string& path, ImageRecord* image = nullptr);
    // The anisotropy loaded textures are sampled with (applied when a texture is first loaded;
    // 1 is plain trilinear, the driver's maximum caps it): 16 on a GPU, where it is nearly
    // free; 1 on a software rasterizer, which filters anisotropically tap by tap, even at 4x
    // several times the cost of the whole G-buffer pass.
    float textureAnisotropy = 16.0f;
    // Null (after one error line, nothing cached) when the file is missing, is not valid JSON,
    // or has values of the wrong type.
    std::shared_ptr<Material> loadMaterial(const std::string& path);

    // One file and one set of flags become one shared mesh, cached by the normalised path it
    // was found at and the flags (the same file asked with other flags is another mesh). Null
    // when the file is found nowhere ("Mesh file {} not exists") or does not import ("Failed
    // to load mesh {}"); nothing is cached then. `isStatic` leaves out skinning and the
    // skeleton; `forceNormals` recomputes the normals.
    std::shared_ptr<Mesh> loadMesh(const std::string& path, bool isStatic, bool forceNormals);

    // Imports the STL files among `paths` that are not cached yet on up to `threads` threads
    // (the calling one among them) and caches them as loadMesh would; the GPU buffers are made
    // on the calling thread, each as soon as it has a finished file between its own imports. Other formats, missing files and files that fail are left to loadMesh, which
    // reports them. Returns how many meshes were added to the cache.
    std::size_t preloadMeshes(const std::vector<std::string>& paths, bool isStatic, bool forceNormals,
                              unsigned threads = 2);

    // Drops the cached meshes that nothing outside the cache holds; returns how many.
    std::size_t releaseUnusedMeshes();
    std::size_t cachedMeshCount() const { return meshes_.size(); }

    // Releases every cached mesh, material and texture (their GL objects with the last user).
    void clear();

private:
    static std::string meshKey(const std::filesystem::path& found, bool isStatic, bool forceNormals);

    RenderContext& context_;
    std::filesystem::path assetRoot_;
    std::filesystem::path secondRoot_;
    std::unordered_map<std::string, std::shared_ptr<Texture>> textures_;
    std::unordered_map<std::string, std::shared_ptr<Material>> materials_;
    std::unordered_map<std::string, std::shared_ptr<Mesh>> meshes_;
};

} // namespace ilx
