#pragma once

#include "retarget/RetargetConfig.h"
#include "robot/UrdfModel.h"

#include "engine/src/scene/Entity.h"

#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace ilx {
class AssetLoader;
class PhysicsWorld2D;
class ResourceManager;
class Scene;
} // namespace ilx

namespace oru {

// What loading a robot into the scene made. Entities are handles of the scene they were made
// in; the record does not own them (destroyRobotScene does away with them).
struct RobotSceneRecord {
    bool loaded = false;
    std::string error;                         // why not, when !loaded

    // "root", "robot_offset", "robot_trans", then every link entity, in creation order.
    std::vector<ilx::Entity> robotEntities;
    std::vector<ilx::Entity> jointEntities;    // one per moving joint, with an oru::RobotJoint
    std::vector<ilx::Entity> geometryEntities; // one per geometry, under its link
    // The description's joint name to its entity: the scene renames an entity whose name is
    // taken ("root", "Hips", a second robot), so posing goes by this map, never by name.
    std::unordered_map<std::string, ilx::Entity> jointByUrdfName;
    ilx::Entity root;                          // "root", with the picking circle
    ilx::Entity robotOffset;                   // "robot_offset": robot axes to the view's
    ilx::Entity robotTrans;                    // "robot_trans": the solver's root pose goes here

    std::vector<std::string> infoLines;        // the load's info log lines, in order
    std::vector<std::string> missingMeshes;    // mesh URIs found nowhere in the project folder
};

// Reads the description `urdfPath` and builds the robot under a new "root" in `scene`:
//   "root" (a 2D circle of radius 0.5 in `world2D`, when given) > "robot_offset" (Euler
//   angles -90, -90, 0) > "robot_trans" > "world_link" > per body "<joint>" > "<body>_link" >
//   geometry entities. A body without a moving joint hangs its link directly under the parent
//   link. Geometry entities are named "stl_objects/box.stl", "stl_objects/cylinder.stl",
//   "stl_objects/sphere.stl" (scaled by the half extents, radius and half length, radius) or
//   "<mesh stem>.STL" (scaled by the mesh scale); mesh files are found in `projectFolder`
//   (oru::resolveMeshFile), imported on two threads, and given a mesh renderer when they load;
//   a geometry whose element has a material colour (inline, or named at the robot level) is
//   drawn lit in that colour, translucent when its alpha is below 1, the others keep their
//   mesh's own material. Missing meshes are listed in one warning and the load goes on.
// Then writes the joint names and limits into `config` (oru::applyUrdfJoints).
//
// A description that does not load: "Load urdf model error: <reason>" logged, nothing
// created, `config` untouched, a record with loaded false.
RobotSceneRecord loadRobotScene(ilx::Scene& scene, ilx::ResourceManager& resources,
                                const std::filesystem::path& urdfPath, const std::filesystem::path& projectFolder,
                                RetargetConfig& config, ilx::PhysicsWorld2D* world2D = nullptr);

// The same from a description already read (its warnings are the caller's to log).
RobotSceneRecord loadRobotScene(const UrdfModel& model, ilx::Scene& scene, ilx::ResourceManager& resources,
                                const std::filesystem::path& projectFolder, RetargetConfig& config,
                                ilx::PhysicsWorld2D* world2D = nullptr);

// The scene half alone, with meshes from any loader (no import threads, no GL needed when the
// loader needs none).
RobotSceneRecord buildRobotScene(const UrdfModel& model, ilx::Scene& scene, ilx::AssetLoader& meshes,
                                 const std::filesystem::path& projectFolder, RetargetConfig& config,
                                 ilx::PhysicsWorld2D* world2D = nullptr);

// Marks every entity of the record for destruction (they go at the next Scene::update; only
// then can ResourceManager::releaseUnusedMeshes let their meshes go) and empties the record.
void destroyRobotScene(RobotSceneRecord& record);

} // namespace oru
