#pragma once

#include "engine/src/scene/Entity.h"
#include "retarget/AvatarFrameRecord.h"
#include "retarget/SkeletonTables.h"

#include <glm/vec3.hpp>

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ilx {
class AssetLoader;
class PhysicsWorld2D;
class RenderContext;
class ResourceManager;
} // namespace ilx

namespace oru {

inline constexpr const char* kAvatarModelPath = "meshes/KVTRobot.fbx";
inline constexpr const char* kAvatarRootName = "MocapAvatar";
inline constexpr const char* kAvatarDarkMaterialPath = "materials/kvt_robot/kvt_robot_dark.material";
inline constexpr const char* kAvatarMaskMaterialPath = "materials/kvt_robot/kvt_robot_mask.material";
// Radius of the circle that lets the editor pick the whole figure (metres, ground plane).
inline constexpr float kAvatarPickRadiusM = 0.5f;
// Where the figure stands when built: a metre beside the robot (which stands at the origin),
// so the two are watched side by side and their picking circles do not overlap. The user
// moves it with the gizmo; posing follows the root wherever it is.
inline const glm::vec3 kAvatarRootPositionM{-1.0f, 0.0f, 0.0f};

// One material assignment of the avatar: sub-mesh `subMesh` of the mesh entity named `entity`
// gets the material file `materialPath`.
struct AvatarMaterialSlot {
    std::string_view entity;   // the model's "SM_" node name
    std::size_t subMesh;       // index into its renderer's material slots
    const char* materialPath;  // kAvatarDarkMaterialPath or kAvatarMaskMaterialPath
};

// The assignments in the order they are made (the table's rows, left to right in a row).
const std::vector<AvatarMaterialSlot>& avatarMaterialTable();

// What building the avatar needs from the engine; all must outlive the avatar's entities.
struct AvatarServices {
    ilx::Scene& scene;
    ilx::RenderContext& context;
    ilx::ResourceManager& resources;
    ilx::AssetLoader& assetLoader;
    ilx::PhysicsWorld2D* world2D = nullptr;  // null: the figure cannot be picked
};

// The performer's figure in the 3D view: the avatar model as an entity tree, posed from each
// avatar update in the SDK's own axes (positions × 0.01) next to the robot.
//
// The bones and the "SM_" mesh entities are looked up once per build by their node names
// inside the avatar's own tree and kept by handle, so an entity of another tree with the same
// name (a robot link "Head") is never touched, even after a rebuild. Posing sets each bone's
// local rotation (written only when it changed) and its position as the update's global
// position placed in the avatar root's frame, so moving the root moves the whole figure.
class MocapAvatar {
public:
    // Replaces the avatar built before (destroyed first) with a new one from `modelPath`.
    // False when the model does not load: one error line "cannot load {path}", no avatar.
    // A table entity missing or without a mesh renderer, or a bone the model lacks, is one
    // warning line; the rest of the figure works.
    bool build(const AvatarServices& services, const std::string& modelPath = kAvatarModelPath);
    // Takes the figure out of the scene (its picking circle first); nothing without one.
    void destroy();

    // Poses the figure from `frame`, bones in table order. A bone the frame lacks, or whose
    // local rotation is zero or not finite, or whose position is not finite, keeps its pose.
    void pose(const AvatarFrameRecord& frame);

    // The joint-frames view: per bone an axis triad (0.006, 0.05) at its world matrix and a
    // grey line from its parent bone.
    void drawFrames();

    bool built() const { return root_.isValid(); }
    ilx::Entity root() const { return root_; }
    // The entity of bone `tag` (avatar bone table order); null when the model lacks it.
    ilx::Entity bone(std::size_t tag) const { return tag < bones_.size() ? bones_[tag] : ilx::Entity(); }

private:
    ilx::Entity root_;
    std::array<ilx::Entity, kAvatarBoneCount> bones_{};   // by joint tag; null when missing
    std::array<int, kAvatarBoneCount> parentBone_{};      // tag of the parent bone, -1 for none
};

} // namespace oru
