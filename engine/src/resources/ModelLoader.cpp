/*
 * Builds a tree of entities from a model file. loadModel imports the file with the shared importer
 * settings and walks the nodes depth first with an explicit stack. Each node becomes an entity
 * parented to its parent node's entity, with the node's local transform and its translation
 * converted to metres. A node that carries meshes gets one static mesh packed by
 * importSceneMeshes, drawn through an extra 0.01 scale matrix. The callbacks registered with
 * addCallback and addNodeCallback share one list and run on each node entity once it is fully set
 * up, so they must be added before loadModel to see its entities.
 */
#include "engine/src/resources/ModelLoader.h"

#include "engine/src/core/Log.h"
#include "engine/src/resources/ImporterSettings.h"
#include "engine/src/resources/Mesh.h"
#include "engine/src/resources/MeshFile.h"
#include "engine/src/resources/MeshImporter.h"
#include "engine/src/resources/NodeTransform.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Transform.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <glm/gtc/matrix_transform.hpp>

#include <stdexcept>
#include <utility>

namespace ilx {
namespace {

// Model files are in centimetres, the scene in metres.
constexpr float kCentimetresToMetres = 0.01f;

} // namespace

ModelLoader::ModelLoader(Scene& scene, RenderContext& context, ResourceManager& resources, AssetLoader& assetLoader)
    : scene_(scene), context_(context), resources_(resources), assetLoader_(assetLoader) {}

void ModelLoader::addCallback(Callback callback) {
    if (!callback) {
        ILX_ERROR("[ModelLoader] An empty callback was refused");
        return;
    }
    // The plain callback is wrapped to drop the node name, so both kinds sit in one list and run
    // in the order they were added.
    callbacks_.push_back([callback = std::move(callback)](Entity entity, const std::string&) { callback(entity); });
}

void ModelLoader::addNodeCallback(NodeCallback callback) {
    if (!callback) {
        ILX_ERROR("[ModelLoader] An empty callback was refused");
        return;
    }
    callbacks_.push_back(std::move(callback));
}

Entity ModelLoader::loadModel(const std::string& path, const std::string& rootName, int /*flags*/) {
    const auto found = resources_.findFile(path);
    if (!found) throw std::runtime_error("cannot load " + path);
    Assimp::Importer importer;
    configureImporter(importer);
    const aiScene* scene = nullptr;
    // An exception from ReadFile is only logged and leaves `scene` null, so the check below throws
    // the same error for a failed import and a thrown one.
    try {
        scene = importer.ReadFile(found->string(), importPostProcessFlags(true));
    } catch (const std::exception& error) {
        ILX_ERROR("Assimp throw exeption: {}", error.what());
    }
    if (!scene || !scene->mRootNode) throw std::runtime_error("cannot load " + path);

    // Material textures go through the resource manager's cache, so a texture used by several
    // nodes is loaded once.
    const TextureLoadFunction loadTexture = [this](const std::filesystem::path& texture) {
        return resources_.loadTexture(texture.string());
    };
    // `file` and `loadTexture` are captured by reference by each node's material translation,
    // which runs inside importSceneMeshes while both are alive.
    const std::filesystem::path file = *found;

    // The file's root node gets no entity of its own, and its transformation is never applied; its
    // children hang directly under this entity.
    Entity root = scene_.createEntity(rootName);
    std::vector<std::pair<const aiNode*, Entity>> stack;
    // Children are pushed in reverse so they pop in file order: children A, B, C are pushed C, B,
    // A, so A comes off first, and A's children are pushed above B, which finishes A's subtree
    // before B.
    for (unsigned i = scene->mRootNode->mNumChildren; i-- > 0;) stack.emplace_back(scene->mRootNode->mChildren[i], root);
    while (!stack.empty()) {
        const auto [node, parent] = stack.back();
        stack.pop_back();
        // The scene may rename the entity when the name is taken, so the file's name is read again
        // below for the callbacks.
        Entity entity = scene_.createEntity(node->mName.C_Str());
        Transform* transform = entity.getComponent<Transform>();
        if (transform) {
            transform->setParent(parent);
            // A non-finite node matrix arrives here as the identity. Only the translation is
            // converted to metres; rotation and scale carry no unit.
            const DecomposedTransform local = decomposeTransform(nodeLocalTransform(*node));
            transform->setLocalPosition(local.translation * kCentimetresToMetres);
            transform->setLocalRotation(local.rotation);
            transform->setLocalScale(local.scale);
        }
        if (node->mNumMeshes > 0) {
            MeshImportOptions options;
            // Static and without the root transform: the node's placement already comes from the
            // entity's transform, and the node's own mesh list, in its order, picks the meshes.
            options.isStatic = true;
            options.applyRootTransform = false;
            options.meshIndices.assign(node->mMeshes, node->mMeshes + node->mNumMeshes);
            options.translateMaterial = [&](const aiMaterial& material, unsigned index) {
                return translateImportedMaterial(material, index, file, loadTexture);
            };
            std::optional<ImportedMesh> imported = importSceneMeshes(*scene, options);
            if (imported) {
                // The mesh is named "path#nodeName" and has no skeleton. The packed positions are
                // not converted here, so the extra matrix scales them by 0.01 when drawn.
                auto mesh = std::make_shared<Mesh>(context_, path + "#" + node->mName.C_Str(), std::move(*imported), nullptr);
                MeshRenderer* renderer = entity.addComponent<MeshRenderer>(&assetLoader_);
                if (renderer) {
                    renderer->setMesh(mesh);
                    renderer->useExtraMatrix = true;
                    renderer->extraMatrix = glm::scale(glm::mat4(1.0f), glm::vec3(kCentimetresToMetres));
                }
            } else {
                ILX_ERROR("[ModelLoader] Node {} of {} has no mesh to draw", node->mName.C_Str(), path);
            }
        }
        const std::string nodeName = node->mName.C_Str();
        for (const NodeCallback& callback : callbacks_) callback(entity, nodeName);
        // Pushed in reverse with this entity as their parent, for the same file order as the
        // root's children.
        for (unsigned i = node->mNumChildren; i-- > 0;) stack.emplace_back(node->mChildren[i], entity);
    }
    return root;
}

} // namespace ilx
