/*
 * Builds the performer's figure from a model file as an entity tree, poses its bones from avatar
 * frame records and draws their joint frames. build gathers every loaded node by name through a
 * loader callback and marks each node without a mesh renderer as a bone. It then resolves the bone
 * table and each bone's parent bone to handles once, and applies the material table; pose and
 * drawFrames use only those handles and the root. destroy empties the root, the bones and the
 * parent tags, and build calls it first, so a rebuild starts from nothing.
 */
#include "editor/MocapAvatar.h"

#include "editor/AvatarBone.h"
#include "engine/src/core/Log.h"
#include "engine/src/gizmo/DebugDraw.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/ModelLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Transform.h"

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>

#include <cmath>
#include <exception>
#include <map>
#include <memory>
#include <unordered_map>

namespace oru {
namespace {

// The model file is in centimetres like the server's positions; the scene is in metres.
constexpr float kCentimetresToMetres = 0.01f;
// Head size and length of the axis triad that drawFrames draws at each bone.
constexpr float kFrameTriadHeadSize = 0.006f;
constexpr float kFrameTriadLength = 0.05f;
// Colour of the line drawn from each bone to its parent bone.
const glm::vec3 kBoneLineGrey(128.0f / 255.0f);

// True only when all four components are finite; pose skips a joint whose rotation fails this.
bool finite(const std::array<float, 4>& q) {
    return std::isfinite(q[0]) && std::isfinite(q[1]) && std::isfinite(q[2]) && std::isfinite(q[3]);
}
bool finite(const std::array<float, 3>& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// A node's name given by the file names one entity of the tree; a name found twice keeps
// its first entity (the model's tree order), the rest are left alone.
using EntitiesByNodeName = std::unordered_map<std::string, ilx::Entity>;

} // namespace

// Made on the first call and kept as a function-local static. Each row adds one slot per entity,
// in the listed order, so "SM_Spine2" gets three slots (sub-meshes 0, 3, 2), and the table holds
// 37 slots in all.
const std::vector<AvatarMaterialSlot>& avatarMaterialTable() {
    static const std::vector<AvatarMaterialSlot> table = [] {
        std::vector<AvatarMaterialSlot> slots;
        // The entity names are string literals, so the string_views stored in the slots never
        // dangle.
        const auto row = [&slots](std::initializer_list<std::string_view> entities, std::size_t subMesh, const char* material) {
            for (std::string_view entity : entities) slots.push_back({entity, subMesh, material});
        };
        const char* dark = kAvatarDarkMaterialPath;
        row({"SM_Spine2"}, 0, dark);
        row({"SM_Spine2"}, 3, dark);
        row({"SM_Spine2"}, 2, kAvatarMaskMaterialPath);
        row({"SM_Head", "SM_LeftShoulder", "SM_RightShoulder", "SM_LeftArm", "SM_RightArm"}, 1, dark);
        row({"SM_LeftUpLeg", "SM_RightUpLeg"}, 0, dark);
        row({"SM_LeftLeg", "SM_RightLeg", "SM_LeftFoot", "SM_RightFoot"}, 1, dark);
        row({"SM_Spine1", "SM_Spine"}, 0, dark);
        row({"SM_Hips"}, 1, dark);
        row({"SM_Neck", "SM_Neck1"}, 0, dark);
        row({"SM_LeftHandMiddle1", "SM_LeftHandMiddle2", "SM_RightHandMiddle1", "SM_RightHandMiddle2",
             "SM_LeftHandIndex1", "SM_LeftHandIndex2", "SM_RightHandIndex1", "SM_RightHandIndex2",
             "SM_LeftHandRing1", "SM_LeftHandRing2", "SM_RightHandRing1", "SM_RightHandRing2",
             "SM_LeftHandPinky1", "SM_LeftHandPinky2", "SM_RightHandPinky1", "SM_RightHandPinky2",
             "SM_LeftHandThumb2", "SM_RightHandThumb2"},
            0, dark);
        return slots;
    }();
    return table;
}

bool MocapAvatar::build(const AvatarServices& services, const std::string& modelPath) {
    // The avatar built before goes first, so no old handle or picking circle survives into the new
    // figure.
    destroy();

    // 2, 3. The model as an entity tree; every entity without a mesh is a bone.
    EntitiesByNodeName byNodeName;
    ilx::ModelLoader loader(services.scene, services.context, services.resources, services.assetLoader);
    // Runs once per loaded node. Whether a node is a bone depends on whether it has a mesh
    // renderer at this moment. emplace leaves an existing name untouched, so the first node of a
    // repeated name is kept.
    loader.addNodeCallback([&byNodeName](ilx::Entity entity, const std::string& nodeName) {
        if (!entity.hasComponent<ilx::MeshRenderer>()) entity.addComponent<AvatarBone>();
        byNodeName.emplace(nodeName, entity);
    });
    try {
        // A throwing loader and a loader that returns an invalid entity both end with no avatar
        // and false.
        root_ = loader.loadModel(modelPath, kAvatarRootName, 0);
    } catch (const std::exception& error) {
        // The loader's message is "cannot load {path}"; the editor goes on without a figure.
        ILX_ERROR("{}", error.what());
        root_ = {};
        return false;
    }
    if (!root_.isValid()) {
        ILX_ERROR("cannot load {}", modelPath);
        root_ = {};
        return false;
    }
    if (ilx::Transform* transform = root_.getComponent<ilx::Transform>()) transform->setPosition(kAvatarRootPositionM);

    // 4. The picking circle.
    if (services.world2D) {
        // Without a 2D world the figure gets no collider and cannot be picked.
        if (auto* collider = root_.addComponent<ilx::Collider2D>(services.world2D))
            collider->createCircle(kAvatarPickRadiusM, 0, 0, 0);
    }

    // The bones, once, by handle.
    for (std::size_t tag = 0; tag < bones_.size(); ++tag) {
        const auto found = byNodeName.find(std::string(kAvatarBoneNames[tag]));
        // A node with the bone's name counts only if it got an AvatarBone, so a mesh node that
        // shares a bone name is never posed.
        bones_[tag] = found != byNodeName.end() && found->second.hasComponent<AvatarBone>() ? found->second : ilx::Entity();
        if (!bones_[tag].isValid()) ILX_WARN("The avatar model {} has no bone {}; it stays still", modelPath, kAvatarBoneNames[tag]);
    }
    for (std::size_t tag = 0; tag < bones_.size(); ++tag) {
        // A bone whose transform parent is not itself a table bone, such as the child of an
        // intermediate node, keeps -1 and gets no line in drawFrames.
        parentBone_[tag] = -1;
        const ilx::Transform* transform = bones_[tag].getComponent<ilx::Transform>();
        if (!transform) continue;
        for (std::size_t other = 0; other < bones_.size(); ++other)
            if (bones_[other].isValid() && bones_[other] == transform->getParent()) parentBone_[tag] = static_cast<int>(other);
    }

    // 5. The materials, in table order.
    std::map<std::string, std::shared_ptr<ilx::Material>> materials;
    // Each material path is loaded at most once per build. A failed load is cached as null too, so
    // it is neither retried nor logged again for later slots.
    const auto material = [&](const char* path) -> std::shared_ptr<ilx::Material> {
        const auto cached = materials.find(path);
        if (cached != materials.end()) return cached->second;
        std::shared_ptr<ilx::Material> loaded;
        try {
            loaded = services.resources.loadMaterial(path);  // a missing file logs itself
        } catch (const std::exception& error) {
            ILX_ERROR("Material file {} not loaded: {}", path, error.what());
        }
        materials.emplace(path, loaded);
        return loaded;
    };
    for (const AvatarMaterialSlot& slot : avatarMaterialTable()) {
        const auto found = byNodeName.find(std::string(slot.entity));
        // A name the model lacks and a node without a renderer are treated alike: one warning,
        // slot skipped.
        ilx::MeshRenderer* renderer = found == byNodeName.end() ? nullptr : found->second.getComponent<ilx::MeshRenderer>();
        if (!renderer) {
            ILX_WARN("The avatar model {} has no mesh {}; its material {} is not set", modelPath, slot.entity, slot.materialPath);
            continue;
        }
        // A null material leaves that sub-mesh with whatever material it had.
        if (const auto loaded = material(slot.materialPath)) renderer->setMaterial(slot.subMesh, loaded);
    }
    return true;
}

void MocapAvatar::destroy() {
    if (root_.isValid()) {
        // The picking circle is removed before the root is destroyed. With no avatar built, only
        // the handles are reset.
        root_.removeComponent<ilx::Collider2D>();
        root_.destroy();
    }
    root_ = {};
    bones_.fill(ilx::Entity());
    parentBone_.fill(-1);
}

void MocapAvatar::pose(const AvatarFrameRecord& frame) {
    ilx::Transform* rootTransform = root_.getComponent<ilx::Transform>();
    // With no built avatar the root has no transform, so pose does nothing.
    if (!rootTransform) return;
    // Positions come in the capture's world; they are placed in the avatar root's frame.
    const glm::mat4 rootFromCapture = rootTransform->getWorldMatrix();
    for (std::size_t tag = 0; tag < bones_.size(); ++tag) {
        if (!frame.present[tag]) continue;
        ilx::Transform* transform = bones_[tag].getComponent<ilx::Transform>();
        if (!transform) continue;
        const AvatarJointRecord& joint = frame.joints[tag];
        const auto& q = joint.localRotation;  // the SDK's (x, y, z, w), no axis change
        // An all-zero quaternion cannot be normalised, so that joint keeps its previous pose, like
        // a non-finite one.
        if (!finite(q) || !finite(joint.globalPositionCm) || (q[0] == 0.0f && q[1] == 0.0f && q[2] == 0.0f && q[3] == 0.0f))
            continue;
        const glm::vec3 capturePositionM(joint.globalPositionCm[0] * kCentimetresToMetres, joint.globalPositionCm[1] * kCentimetresToMetres,
                                         joint.globalPositionCm[2] * kCentimetresToMetres);
        // The transform writes the rotation (and later recomputes Euler angles) only when it
        // differs from the current one.
        transform->setLocalRotation(glm::quat(q[3], q[0], q[1], q[2]));
        transform->setPosition(glm::vec3(rootFromCapture * glm::vec4(capturePositionM, 1.0f)));
    }
}

void MocapAvatar::drawFrames() {
    // A root already flagged for destruction is skipped, so no frames are drawn for a figure being
    // torn down.
    if (!root_.isValid() || root_.hasComponent<ilx::Entity::DestroyFlag>()) return;
    for (std::size_t tag = 0; tag < bones_.size(); ++tag) {
        ilx::Transform* transform = bones_[tag].getComponent<ilx::Transform>();
        if (!transform) continue;
        ilx::dd::axisTriad(transform->getWorldMatrix(), kFrameTriadHeadSize, kFrameTriadLength);
        // Bones with no parent bone get only their triad.
        if (parentBone_[tag] < 0) continue;
        if (ilx::Transform* parent = bones_[static_cast<std::size_t>(parentBone_[tag])].getComponent<ilx::Transform>())
            ilx::dd::line(parent->getPosition(), transform->getPosition(), kBoneLineGrey);
    }
}

} // namespace oru
