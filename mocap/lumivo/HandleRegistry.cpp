#include "mocap/lumivo/HandleRegistry.h"

namespace lumivo {
namespace {

constexpr int kKindShift = 56;
constexpr std::uint64_t kSerialMask = (std::uint64_t{1} << kKindShift) - 1;
constexpr int kJointTagBits = 6; // 59 tags fit in 6 bits
constexpr std::uint64_t kJointTagMask = (std::uint64_t{1} << kJointTagBits) - 1;

} // namespace

LMXHandle makeHandle(ObjectKind kind, std::uint64_t serial) {
    return (static_cast<std::uint64_t>(kind) << kKindShift) | (serial & kSerialMask);
}

ObjectKind handleKind(LMXHandle handle) {
    return static_cast<ObjectKind>(handle >> kKindShift);
}

std::uint64_t handleSerial(LMXHandle handle) {
    return handle & kSerialMask;
}

LMXHandle makeJointHandle(LMXHandle avatar, int tag) {
    return makeHandle(ObjectKind::Joint, (handleSerial(avatar) << kJointTagBits) | static_cast<std::uint64_t>(tag));
}

bool splitJointHandle(LMXHandle joint, LMXHandle& avatar, int& tag) {
    if (handleKind(joint) != ObjectKind::Joint)
        return false;
    const std::uint64_t serial = handleSerial(joint);
    avatar = makeHandle(ObjectKind::Avatar, serial >> kJointTagBits);
    tag = static_cast<int>(serial & kJointTagMask);
    return true;
}

HandleRegistry& HandleRegistry::instance() {
    // Never destroyed: a library unloaded at process exit must not join threads or free objects
    // that another static destructor may still reach.
    static HandleRegistry* const registry = new HandleRegistry;
    return *registry;
}

LMXHandle HandleRegistry::add(ObjectKind kind, std::shared_ptr<void> object) {
    std::lock_guard lock(mutex_);
    // Joint handles spend 6 bits of the serial on the tag; keep every serial below that limit.
    const LMXHandle handle = makeHandle(kind, nextSerial_++ & (kSerialMask >> kJointTagBits));
    objects_.emplace(handle, Entry{kind, std::move(object)});
    return handle;
}

std::shared_ptr<void> HandleRegistry::find(ObjectKind kind, LMXHandle handle) const {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end() || found->second.kind != kind)
        return nullptr;
    return found->second.object;
}

std::shared_ptr<void> HandleRegistry::remove(ObjectKind kind, LMXHandle handle) {
    std::lock_guard lock(mutex_);
    const auto found = objects_.find(handle);
    if (found == objects_.end() || found->second.kind != kind)
        return nullptr;
    std::shared_ptr<void> object = std::move(found->second.object);
    objects_.erase(found);
    return object;
}

} // namespace lumivo
