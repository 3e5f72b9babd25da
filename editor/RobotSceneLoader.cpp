/*
 * Builds a robot description into the scene as an entity tree. The chain runs root, then
 * robot_offset, then robot_trans, then one link per body, with a joint entity in between wherever
 * a body has a joint. Each geometry becomes a child entity with a mesh renderer and an optional
 * colour material. SceneBuilder walks the bodies without recursion and writes every entity it
 * makes into the caller's RobotSceneRecord. buildRobotScene destroys that partial tree when a step
 * fails and writes the joint limits into the config only after success. The loadRobotScene
 * overloads read the file, preload the mesh files, and then delegate.
 */
#include "editor/RobotSceneLoader.h"

#include "app/UrdfJointConfig.h"
#include "editor/RobotJoint.h"
#include "robot/MeshFileResolver.h"
#include "robot/UrdfReader.h"

#include "engine/src/core/Log.h"
#include "engine/src/resources/Material.h"
#include "engine/src/resources/ResourceAssetLoader.h"
#include "engine/src/resources/ResourceManager.h"
#include "engine/src/scene/Collider2D.h"
#include "engine/src/scene/MeshRenderer.h"
#include "engine/src/scene/Scene.h"
#include "engine/src/scene/Transform.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <optional>

namespace oru {
namespace fs = std::filesystem;

namespace {

// Primitive and mesh files are imported as they are: no skinning, the file's normals.
constexpr bool kStaticMesh = true;
// Both flags go to loadMesh and to preloadMeshes alike, so the preloaded cache entries match what
// the walk later asks for.
constexpr bool kForceNormals = false;

// The name and scale of one geometry entity. For primitives the name is also the file the asset
// loader is given.
struct GeomPlacement {
    std::string path;  // entity name; the file the asset loader is asked for, for primitives
    glm::vec3 scale{1.0f};
};

// Maps a geometry to its entity name and scale.
GeomPlacement placementOf(const UrdfGeom& geom) {
    const glm::vec3 size(geom.size);
    switch (geom.type) {
    case UrdfGeomType::Box: return {"stl_objects/box.stl", size};
    // The first size value scales x and y and the second scales z. For example, size (0.05, 0.2)
    // gives the scale (0.05, 0.05, 0.2).
    case UrdfGeomType::Cylinder: return {"stl_objects/cylinder.stl", {size.x, size.x, size.y}};
    // Uniform scale by the first size value.
    case UrdfGeomType::Sphere: return {"stl_objects/sphere.stl", glm::vec3(size.x)};
    // The name is only the mesh name plus ".STL". The file actually loaded is found by
    // resolveMeshFile in addRenderer.
    case UrdfGeomType::Mesh: return {geom.meshName + ".STL", glm::vec3(geom.meshScale)};
    }
    // An unknown type gives an empty name and unit scale.
    return {};
}

// A description's colour as a lit material. Its rgb are display values (what a viewer shows),
// the renderer's base colours linear, hence the 2.2 power, as for imported colour textures.
// Alpha below 1 draws the part blended with that opacity, both faces, so a see-through
// housing shows what it holds.
std::shared_ptr<ilx::Material> colorMaterial(const glm::dvec4& rgba) {
    // Each channel is clamped to 0..1 before the power. For example, 0.5 becomes about 0.218.
    const auto linear = [&](int i) { return std::pow(std::clamp(rgba[i], 0.0, 1.0), 2.2); };
    const double opacity = std::clamp(rgba.a, 0.0, 1.0);
    ilx::Material::Description d;
    // The name carries all four values, so every distinct colour yields a distinctly named
    // material.
    d.name = fmt::format("urdf color {} {} {} {}", rgba.r, rgba.g, rgba.b, rgba.a);
    d.shadingModel = ilx::ShadingModel::DefaultLit;
    std::string opacityCode;
    // For example, an alpha of 0.3 selects transparent blending, no face culling and a shader line
    // that sets opacity 0.3. An alpha of 1 or more keeps the default opaque material state.
    if (opacity < 1.0) {
        d.blendMode = ilx::BlendMode::Transparent;
        d.cullMode = ilx::CullMode::None;
        opacityCode = fmt::format("  material.opacity = {:.6f};\n", opacity);
    }
    // The doubled braces are fmt escapes for the literal braces of the shader function.
    d.fragmentCode = fmt::format("void _executeUserCode(inout Material material) {{\n"
                                 "  material.baseColor = vec3({:.6f}, {:.6f}, {:.6f});\n{}}}\n",
                                 linear(0), linear(1), linear(2), opacityCode);
    return std::make_shared<ilx::Material>(std::move(d));
}

// Glm keeps (x, y, z, w) in memory and takes (w, x, y, z) in its constructor; the scene gets
// the same rotation in single precision.
glm::quat toScene(const glm::dquat& q) {
    // The double-precision description quaternion becomes the scene's float quaternion component
    // by component.
    return glm::quat(static_cast<float>(q.w), static_cast<float>(q.x), static_cast<float>(q.y), static_cast<float>(q.z));
}

// Holds references to everything one build needs. It fills `record` as it goes, so whatever was
// created before a failure is still listed there for destruction.
class SceneBuilder {
public:
    SceneBuilder(const UrdfModel& model, ilx::Scene& scene, ilx::AssetLoader& meshes, const fs::path& projectFolder,
                 ilx::PhysicsWorld2D* world2D, RobotSceneRecord& record)
        : model_(model), scene_(scene), meshes_(meshes), projectFolder_(projectFolder), world2D_(world2D),
          record_(record) {}

    // False when the scene ran out of entity slots; what was made is then destroyed.
    bool build() {
        // Each create() appends the entity to the given record list only if it is valid. A false
        // return here means the scene refused the entity.
        record_.root = create("root", record_.robotEntities);
        if (!record_.root.isValid())
            return false;
        // The picking circle is added only when a 2D physics world was given.
        if (world2D_) {
            if (auto* collider = record_.root.addComponent<ilx::Collider2D>(world2D_))
                collider->createCircle(0.5f, 0, 0, 0);
        }
        record_.robotOffset = create("robot_offset", record_.robotEntities);
        if (!record_.robotOffset.isValid())
            return false;
        transformOf(record_.robotOffset).setParent(record_.root);
        // This fixed rotation turns the robot's axes into the view's. Posing never touches this
        // entity.
        transformOf(record_.robotOffset).setEulerAngles(glm::vec3(-90.0f, -90.0f, 0.0f));
        // The solver's root pose is applied to robot_trans, so links hang below it and inherit
        // that pose.
        record_.robotTrans = create("robot_trans", record_.robotEntities);
        if (!record_.robotTrans.isValid())
            return false;
        transformOf(record_.robotTrans).setParent(record_.robotOffset);

        // Depth first in body order, without recursion: a long chain must not exhaust the stack.
        std::vector<std::pair<int, ilx::Entity>> pending{{0, record_.robotTrans}};
        // Body 0 is the starting point, placed under robot_trans.
        while (!pending.empty()) {
            const auto [bodyIndex, parent] = pending.back();
            pending.pop_back();
            const UrdfBody& body = model_.bodies[static_cast<std::size_t>(bodyIndex)];
            const ilx::Entity link = walkBody(body, parent);
            if (!link.isValid())
                return false;
            // Children are pushed in reverse so that they pop in their listed order. For example,
            // if body 0 has children [1, 2], then 2 and 1 are pushed, 1 pops first, and its whole
            // subtree is built before 2.
            for (auto it = body.children.rbegin(); it != body.children.rend(); ++it)
                pending.emplace_back(*it, link);
        }

        // Logs each joint entity's pose after the whole tree is built, so the values reflect final
        // parenting.
        for (const ilx::Entity& joint : record_.jointEntities) {
            ilx::Transform& t = transformOf(joint);
            const glm::vec3 p = t.getPosition();
            const glm::quat q = t.getRotation();
            info(fmt::format("{}: pos=({},{},{}, rot=({},{},{},{})", joint.getName(), p.x, p.y, p.z, q.w, q.x, q.y,
                             q.z));
        }
        return true;
    }

private:
    // Only valid entities go into `list`, so the record never holds a refused handle.
    ilx::Entity create(const std::string& name, std::vector<ilx::Entity>& list) {
        ilx::Entity entity = scene_.createEntity(name);
        if (entity.isValid())
            list.push_back(entity);
        return entity;
    }

    static ilx::Transform& transformOf(const ilx::Entity& entity) { return *entity.getComponent<ilx::Transform>(); }

    // The order is parent first, then local values. Setting the local values before the parent
    // would let setParent change them.
    static void place(const ilx::Entity& entity, const ilx::Entity& parent, const glm::vec3& position,
                      const glm::quat& rotation, const glm::vec3& scale = glm::vec3(1.0f)) {
        ilx::Transform& t = transformOf(entity);
        t.setParent(parent);
        // setParent keeps the world pose the new entity had; the local one is what counts here.
        t.setLocalPosition(position);
        t.setLocalRotation(rotation);
        t.setLocalScale(scale);
    }

    // Every info line is both logged and kept in the record, in order.
    void info(std::string line) {
        ILX_INFO("{}", line);
        record_.infoLines.push_back(std::move(line));
    }

    // Returns the link entity, or an empty entity when any entity of this body could not be
    // created.
    ilx::Entity walkBody(const UrdfBody& body, const ilx::Entity& parent) {
        const ilx::Entity link = create(body.name + "_link", record_.robotEntities);
        if (!link.isValid())
            return {};
        const glm::vec3 position(body.position);
        const glm::quat rotation = toScene(body.orientation);
        // A body with a joint gets an extra entity carrying the body's pose. The link then sits at
        // identity under it, so turning the joint entity turns the link and everything below it.
        if (const UrdfJoint* joint = body.firstJoint()) {
            const ilx::Entity jointEntity = create(joint->name, record_.jointEntities);
            if (!jointEntity.isValid())
                return {};
            place(jointEntity, parent, position, rotation);
            auto* component = jointEntity.addComponent<RobotJoint>();
            component->axis = glm::vec3(joint->axis);
            component->lower = static_cast<float>(joint->lower);
            component->upper = static_cast<float>(joint->upper);
            // The rest rotation is read back from the transform after place(), so it is exactly
            // what the scene stores as the unposed local rotation.
            component->restRotation = transformOf(jointEntity).getLocalRotation();
            component->urdfName = joint->name;
            component->type = joint->type;
            component->limited = joint->limited;
            component->mimic = joint->mimic;
            // The map is keyed by the description's joint name, because the scene may rename the
            // entity. A repeated joint name keeps its first entry, since emplace does not
            // overwrite.
            record_.jointByUrdfName.emplace(joint->name, jointEntity);
            place(link, jointEntity, glm::vec3(0.0f), glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
        } else {
            // Without a joint, the link takes the body pose directly under the parent.
            place(link, parent, position, rotation);
        }
        info(fmt::format("Body={}, Parent={}, Pos=({},{},{}), Quat=({},{},{},{})", link.getName(), parent.getName(),
                         body.position.x, body.position.y, body.position.z, body.orientation.w, body.orientation.x,
                         body.orientation.y, body.orientation.z));

        for (const UrdfGeom& geom : body.geoms) {
            const GeomPlacement placement = placementOf(geom);
            // Geometry entities are named after the placement path, for example
            // "stl_objects/box.stl".
            const ilx::Entity entity = create(placement.path, record_.geometryEntities);
            if (!entity.isValid())
                return {};
            place(entity, link, glm::vec3(geom.position), toScene(geom.orientation), placement.scale);
            addRenderer(entity, geom, placement);
            info(fmt::format("Geo={}, Body={}, Pos=({},{},{}), Quat=({},{},{},{})", geom.name, link.getName(),
                             geom.position.x, geom.position.y, geom.position.z, geom.orientation.w, geom.orientation.x,
                             geom.orientation.y, geom.orientation.z));
        }
        return link;
    }

    // Attaches a mesh renderer and, when the geometry has a colour, a shared colour material. An
    // unresolved or unloadable mesh leaves the entity without a renderer, and the build continues.
    void addRenderer(const ilx::Entity& entity, const UrdfGeom& geom, const GeomPlacement& placement) {
        std::string file = placement.path;
        if (geom.type == UrdfGeomType::Mesh) {
            const std::optional<fs::path> found = resolveMeshFile(geom.meshUri, projectFolder_);
            if (!found) {
                // The URI is recorded, and buildRobotScene later reports all of these in one
                // warning.
                record_.missingMeshes.push_back(geom.meshUri);
                return;
            }
            file = found->string();
        }
        std::shared_ptr<ilx::MeshAsset> mesh = meshes_.loadMesh(file, kStaticMesh, kForceNormals);
        if (!mesh) {
            // The log names the placement path, which for a mesh is the entity name rather than
            // the resolved file.
            ILX_ERROR("Failed to load mesh: {}", placement.path);
            return;
        }
        auto* renderer = entity.addComponent<ilx::MeshRenderer>(&meshes_);
        if (!renderer)
            return;
        renderer->setMesh(std::move(mesh));
        if (geom.color) {
            // One material per colour: parts of one colour share it (and its shader program).
            auto [it, added] = colorMaterials_.try_emplace(
                {geom.color->r, geom.color->g, geom.color->b, geom.color->a}, nullptr);
            // The material is made only on the first sighting of an rgba value, so every later
            // part with the same exact values reuses it.
            if (added)
                it->second = colorMaterial(*geom.color);
            renderer->setMaterial(it->second);
        }
    }

    const UrdfModel& model_;
    ilx::Scene& scene_;
    ilx::AssetLoader& meshes_;
    // This is a reference to the caller's path, so the builder must not outlive the call that made
    // it.
    const fs::path& projectFolder_;
    ilx::PhysicsWorld2D* world2D_;
    RobotSceneRecord& record_;
    // The key is the exact rgba doubles, so colours that differ in any digit get separate
    // materials. The map lives for one build only.
    std::map<std::array<double, 4>, std::shared_ptr<ilx::Material>> colorMaterials_; // by rgba
};

} // namespace

// Returns a record whose `loaded` flag is set only after a complete build. Every failure path
// leaves no entities and a non-empty error.
RobotSceneRecord buildRobotScene(const UrdfModel& model, ilx::Scene& scene, ilx::AssetLoader& meshes,
                                 const fs::path& projectFolder, RetargetConfig& config, ilx::PhysicsWorld2D* world2D) {
    RobotSceneRecord record;
    // An empty model is refused before anything is created.
    if (model.bodies.empty()) {
        record.error = "the description has no body";
        ILX_ERROR("Load urdf model error: {}", record.error);
        return record;
    }
    try {
        // A false build means an entity slot ran out. destroyRobotScene marks what was made and
        // empties the record, and the error is set afterwards.
        if (!SceneBuilder(model, scene, meshes, projectFolder, world2D, record).build()) {
            destroyRobotScene(record);
            record.error = "the scene has no entity slot left for the robot";
            ILX_ERROR("Load urdf model error: {}", record.error);
            return record;
        }
    } catch (const std::exception& e) {
        // A throwing build is undone the same way, and the exception text becomes the error.
        destroyRobotScene(record);
        record.error = e.what();
        ILX_ERROR("Load urdf model error: {}", record.error);
        return record;
    }
    if (!record.missingMeshes.empty())
        ILX_WARN("{} mesh file(s) not found in {}: {}", record.missingMeshes.size(), projectFolder.string(),
                 fmt::join(record.missingMeshes, ", "));
    // The config is written only on success, so a failed load leaves it untouched.
    applyUrdfJoints(model, config);
    record.loaded = true;
    return record;
}

// Collects the resolved file of every mesh geometry, skipping the ones that do not resolve. It
// preloads them through the resource manager, then builds with a loader backed by the same
// manager, so the walk is served from the cache.
RobotSceneRecord loadRobotScene(const UrdfModel& model, ilx::Scene& scene, ilx::ResourceManager& resources,
                                const fs::path& projectFolder, RetargetConfig& config, ilx::PhysicsWorld2D* world2D) {
    // The distinct mesh files are imported on two threads first; the walk then finds them cached.
    std::vector<std::string> files;
    for (const UrdfBody& body : model.bodies)
        for (const UrdfGeom& geom : body.geoms)
            if (geom.type == UrdfGeomType::Mesh)
                if (auto found = resolveMeshFile(geom.meshUri, projectFolder))
                    files.push_back(found->string());
    // Unresolved meshes are not in `files`. They are found missing again during the build and
    // recorded there.
    resources.preloadMeshes(files, kStaticMesh, kForceNormals);
    ilx::ResourceAssetLoader loader(resources);
    return buildRobotScene(model, scene, loader, projectFolder, config, world2D);
}

RobotSceneRecord loadRobotScene(ilx::Scene& scene, ilx::ResourceManager& resources, const fs::path& urdfPath,
                                const fs::path& projectFolder, RetargetConfig& config, ilx::PhysicsWorld2D* world2D) {
    UrdfModel model;
    std::string error;
    // A read failure returns a record carrying only the error. No scene change is made and no
    // config change.
    if (!readUrdfFile(urdfPath, model, error)) {
        ILX_ERROR("Load urdf model error: {}", error);
        RobotSceneRecord record;
        record.error = error;
        return record;
    }
    // The description's warnings are logged here, before building.
    for (const std::string& warning : model.warnings)
        ILX_WARN("{}", warning);
    return loadRobotScene(model, scene, resources, projectFolder, config, world2D);
}

// destroy() marks entities rather than removing them at once. Destroying an entity already gone
// with its parent is harmless, so joint and geometry entities are simply marked again.
void destroyRobotScene(RobotSceneRecord& record) {
    // "root" first: it takes its whole subtree along, and the entities already marked that
    // way cost nothing more. The lists still cover entities a caller moved elsewhere.
    for (auto* list : {&record.robotEntities, &record.jointEntities, &record.geometryEntities})
        for (ilx::Entity& entity : *list)
            entity.destroy();
    // The error survives the reset, so a failed load can report why after its entities are gone.
    const std::string error = std::move(record.error);
    record = RobotSceneRecord{};
    record.error = error;
}

} // namespace oru
