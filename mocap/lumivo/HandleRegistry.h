#pragma once

#include "mocap/lumivo/Lumivo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace lumivo {

// What a handle stands for. The kind sits in the top byte of every handle, so a handle made
// for one kind of object is refused by the entries of another (a "foreign" handle).
enum class ObjectKind : std::uint8_t {
    Settings = 1,
    Application = 2,
    Avatar = 3,
    Joint = 4, // not registered: avatar serial << 6 | tag
    Command = 5,
    Progress = 6,
    CommandReply = 7, // what a command-reply event names: one reply of one command
};

LMXHandle makeHandle(ObjectKind kind, std::uint64_t serial);
ObjectKind handleKind(LMXHandle handle);
std::uint64_t handleSerial(LMXHandle handle);

// A joint handle names one tag of one avatar snapshot; it lives exactly as long as the avatar.
LMXHandle makeJointHandle(LMXHandle avatar, int tag);
// The avatar handle and tag of a joint handle; false when it is not a joint handle.
bool splitJointHandle(LMXHandle joint, LMXHandle& avatar, int& tag);

// The process-wide table of live objects. Handles are never reused (a 56-bit serial that only
// grows), so a stale handle finds nothing instead of someone else's object; nothing is ever
// reached by casting a handle.
class HandleRegistry {
public:
    static HandleRegistry& instance();

    LMXHandle add(ObjectKind kind, std::shared_ptr<void> object);
    // Null when the handle is unknown or of another kind.
    std::shared_ptr<void> find(ObjectKind kind, LMXHandle handle) const;
    // The removed object (null when there was none); it is destroyed by the caller, outside
    // the registry's lock, since destroying an application joins its thread.
    std::shared_ptr<void> remove(ObjectKind kind, LMXHandle handle);

    template <class T>
    std::shared_ptr<T> get(ObjectKind kind, LMXHandle handle) const {
        return std::static_pointer_cast<T>(find(kind, handle));
    }

private:
    struct Entry {
        ObjectKind kind;
        std::shared_ptr<void> object;
    };
    mutable std::mutex mutex_;
    std::unordered_map<LMXHandle, Entry> objects_;
    std::uint64_t nextSerial_ = 1;
};

} // namespace lumivo
