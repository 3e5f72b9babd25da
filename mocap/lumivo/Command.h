#pragma once

#include "mocap/lumivo/CalibrationProgress.h"
#include "mocap/lumivo/Lumivo.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace lumivo {

// One command to the server. The id is what travels on the wire; handles are for the caller.
struct Command {
    std::uint32_t id = 0;      // unique in this process, from 1
    std::uint32_t kind = 0;    // LMX_COMMAND_*
    std::atomic<std::int32_t> parameter{0};
    std::atomic<bool> queued{false};
    std::atomic<std::int32_t> resultCode{0}; // last @RESULT code
    LMXHandle handle = 0;
    LMXHandle progressHandle = 0; // the live progress object: the latest state
    std::shared_ptr<CalibrationProgress> progress = std::make_shared<CalibrationProgress>();
};

// What the payload of a command-reply event names: the command as of that reply. Its result
// (command entry 5) is a progress object frozen at that reply; both handles are released by
// the application's next poll that hands out events, or its close.
struct CommandReply {
    LMXHandle progressHandle = 0;
};

inline constexpr std::size_t kMaxLiveCommands = 256;

// Creates a command (kinds 0, 3, 6) with its progress object, both registered. When more than
// kMaxLiveCommands exist, the oldest is released (its handles become stale).
LMXResult createCommand(std::uint32_t kind, LMXHandle& handle);
// Releases commands (and their progress objects) that are still registered.
void releaseCommands(const std::vector<LMXHandle>& commands);

} // namespace lumivo
