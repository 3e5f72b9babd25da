#include "engine/src/scene/Scene.h"

#include "engine/src/scene/Transform.h"

#include <atomic>

namespace ilx {
namespace {

// Shared by every scene of the process, as names are only made unique within one scene but
// the suffixes should not repeat across scenes.
std::atomic<std::uint64_t> nameCounter{0};

} // namespace

Scene::Scene(std::uint32_t entityCapacity) : registry_(entityCapacity) {}

Scene::~Scene() {
    clear();
}

std::uint64_t Scene::peekNameCounter() {
    return nameCounter.load();
}

std::string Scene::uniqueName(std::string_view requested) {
    if (!requested.empty() && !entityByName_.contains(requested))
        return std::string(requested);

    const std::string_view base = requested.empty() ? std::string_view("EntityAutoName#") : requested;
    std::string candidate;
    // A suffixed name can itself be taken ("Box" + 7 when "Box7" exists): keep counting.
    do {
        candidate.assign(base);
        candidate += std::to_string(nameCounter++);
    } while (entityByName_.contains(candidate));

    if (!requested.empty())
        ILX_WARN("Duplicate entity name {}, replace with {}", requested, candidate);
    return candidate;
}

Entity Scene::createEntity(std::string_view name) {
    const EntityId id = registry_.create();
    if (id == nullEntityId) {
        ILX_ERROR("Scene::createEntity: all {} entity slots are in use or retired; cannot create {}",
                  registry_.aliveCount(), name.empty() ? std::string_view("an unnamed entity") : name);
        return Entity(this, nullEntityId);
    }

    std::string finalName = uniqueName(name);
    entityByName_.emplace(finalName, id);
    nameByEntity_.emplace(id, std::move(finalName));

    Entity entity(this, id);
    entity.addComponent<Entity::EnableFlag>();
    entity.addComponent<Entity::VisibleFlag>();
    entity.addComponent<Transform>();
    return entity;
}

Entity Scene::findEntity(std::string_view name) {
    const auto found = entityByName_.find(name);
    return Entity(this, found == entityByName_.end() ? nullEntityId : found->second);
}

const std::string* Scene::findName(EntityId id) const {
    const auto found = nameByEntity_.find(id);
    return found == nameByEntity_.end() ? nullptr : &found->second;
}

void Scene::releaseName(EntityId id) {
    const auto found = nameByEntity_.find(id);
    if (found == nameByEntity_.end())
        return;
    // The name may already belong to a newer entity; only our own entry goes.
    const auto named = entityByName_.find(found->second);
    if (named != entityByName_.end() && named->second == id)
        entityByName_.erase(named);
    nameByEntity_.erase(found);
}

void Scene::update() {
    auto& flagged = registry_.storage<Entity::DestroyFlag>();
    if (flagged.empty())
        return;
    // Snapshot: removal hooks may flag or destroy entities while we go.
    destroyScratch_.assign(flagged.ids().begin(), flagged.ids().end());
    for (auto it = destroyScratch_.rbegin(); it != destroyScratch_.rend(); ++it) {
        if (!registry_.valid(*it))
            continue;
        // An entity flagged directly (without destroy()) still holds its name.
        releaseName(*it);
        registry_.destroy(*it);
    }
    destroyScratch_.clear();
}

void Scene::clear() {
    registry_.clear();
    entityByName_.clear();
    nameByEntity_.clear();
}

} // namespace ilx
