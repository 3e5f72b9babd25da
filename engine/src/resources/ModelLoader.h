#pragma once

#include "engine/src/scene/Entity.h"

#include <functional>
#include <string>
#include <vector>

namespace ilx {

class RenderContext;
class ResourceManager;
class AssetLoader;

// Turns a model file into a tree of entities: one per scene node, with the node's transform
// (translations × 0.01: model files are in centimetres), and a mesh renderer for every node
// that carries meshes.
class ModelLoader {
public:
    using Callback = std::function<void(Entity)>;
    // The same with the node's name as the file has it: the scene renames an entity whose
    // name is taken ("Head" becomes "Head17" beside a robot link "Head").
    using NodeCallback = std::function<void(Entity entity, const std::string& nodeName)>;

    // All four must outlive the loader and the meshes it creates (`assetLoader` serves the
    // mesh renderers).
    ModelLoader(Scene& scene, RenderContext& context, ResourceManager& resources, AssetLoader& assetLoader);

    // Called with every entity made for a node, after its transform and mesh renderer are set.
    // An empty callback is refused with an error line.
    void addCallback(Callback callback);
    void addNodeCallback(NodeCallback callback);

    // The root entity named `rootName`. Nodes are parented by their handles, so repeated or
    // empty node names keep the tree as it is in the file. Each mesh node's mesh is static,
    // drawn with a model matrix that scales by 0.01. A node mesh with nothing to draw is left
    // out (one error line) and the node stays an empty entity. Throws std::runtime_error
    // "cannot load {path}" when the file is missing or does not import. `flags` is unused.
    Entity loadModel(const std::string& path, const std::string& rootName, int flags = 0);

private:
    Scene& scene_;
    RenderContext& context_;
    ResourceManager& resources_;
    AssetLoader& assetLoader_;
    std::vector<NodeCallback> callbacks_;
};

} // namespace ilx
