#pragma once

#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/RenderAssets.h"

namespace ilx {

// The scene's loading seam served by a resource manager (which must outlive it).
class ResourceAssetLoader final : public AssetLoader {
public:
    explicit ResourceAssetLoader(ResourceManager& resources) : resources_(resources) {}

    std::shared_ptr<MeshAsset> loadMesh(const std::string& path, bool isStatic, bool forceNormals) override {
        return resources_.loadMesh(path, isStatic, forceNormals);
    }
    std::shared_ptr<MaterialAsset> loadMaterial(const std::string& path) override { return resources_.loadMaterial(path); }

private:
    ResourceManager& resources_;
};

} // namespace ilx
