/*
 * Creates and releases commands, each registered in the HandleRegistry together with its live
 * progress object. A creation-ordered list of live command handles keeps their number bounded.
 * createCommand registers both objects under the book's mutex and evicts the oldest handles beyond
 * kMaxLiveCommands. releaseCommands takes handles out of that list, then unregisters them once the
 * mutex has been released.
 */
#include "mocap/lumivo/Command.h"

#include "mocap/lumivo/HandleRegistry.h"

#include <algorithm>
#include <deque>
#include <mutex>

namespace lumivo {

namespace {

struct CommandBook {
    std::mutex mutex;
    std::uint32_t nextId = 1;
    std::deque<LMXHandle> liveCommands; // creation order
};

CommandBook& commandBook() {
    static CommandBook* const book = new CommandBook; // never destroyed, like the registry
    return *book;
}

// The progress handle is removed only when the command itself was found. A stale handle, or one of
// another kind, removes nothing, so releasing the same handle twice has no further effect.
void releaseOne(LMXHandle commandHandle) {
    auto& registry = HandleRegistry::instance();
    const auto command = std::static_pointer_cast<Command>(registry.remove(ObjectKind::Command, commandHandle));
    if (command)
        registry.remove(ObjectKind::Progress, command->progressHandle);
}

} // namespace

LMXResult createCommand(std::uint32_t kind, LMXHandle& handle) {
    if (kind != LMX_COMMAND_CAPTURE && kind != LMX_COMMAND_CALIBRATION && kind != LMX_COMMAND_FAST_A)
        return LMX_E_INVALID_ARGUMENT;
    auto command = std::make_shared<Command>();
    command->kind = kind;
    auto& registry = HandleRegistry::instance();
    std::vector<LMXHandle> expired;
    {
        std::lock_guard lock(commandBook().mutex);
        // Ids wrap from the maximum back to 1 and skip 0, so after 2^32-1 commands an id repeats.
        command->id = commandBook().nextId++;
        if (commandBook().nextId == 0)
            commandBook().nextId = 1;
        // Both handles are made under the book's lock, so the order of liveCommands matches the
        // order of creation.
        command->progressHandle = registry.add(ObjectKind::Progress, command->progress);
        command->handle = registry.add(ObjectKind::Command, command);
        commandBook().liveCommands.push_back(command->handle);
        // With 256 commands live, creating the 257th moves the first one to expired. It is
        // released only after the lock is dropped.
        while (commandBook().liveCommands.size() > kMaxLiveCommands) {
            expired.push_back(commandBook().liveCommands.front());
            commandBook().liveCommands.pop_front();
        }
    }
    for (const LMXHandle old : expired)
        releaseOne(old);
    handle = command->handle;
    return LMX_OK;
}

void releaseCommands(const std::vector<LMXHandle>& commands) {
    {
        std::lock_guard lock(commandBook().mutex);
        auto& live = commandBook().liveCommands;
        // Released handles leave the list first, so a later eviction cannot pick one of them
        // again.
        live.erase(std::remove_if(live.begin(), live.end(),
                                  [&commands](LMXHandle h) {
                                      return std::find(commands.begin(), commands.end(), h) != commands.end();
                                  }),
                   live.end());
    }
    for (const LMXHandle handle : commands)
        releaseOne(handle);
}

} // namespace lumivo
