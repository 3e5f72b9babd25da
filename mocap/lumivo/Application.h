#pragma once

#include "mocap/lumivo/Command.h"
#include "mocap/lumivo/EventQueue.h"
#include "mocap/lumivo/LinkSettings.h"
#include "mocap/lumivo/Lumivo.h"
#include "mocap/lumivo/StreamClient.h"
#include "mocap/lumivo/StreamSession.h"

#include <memory>
#include <mutex>
#include <vector>

namespace lumivo {

// One application of "ILMXApplication_004": settings, at most one open link with its thread,
// the event queue, and the snapshots (avatar frames, command replies) handed out by the last poll.
class Application {
public:
    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // Closes the link (joining its thread) and releases the commands queued here.
    ~Application();

    LMXResult attachSettings(const LinkSettings& settings);
    LMXResult open();
    // Does nothing (and succeeds) when not open.
    LMXResult close();
    LMXResult poll(LMXEvent* events, std::uint32_t& count);
    LMXResult queueCommand(const std::shared_ptr<Command>& command);

private:
    // Registers the snapshots of one command reply; the handle its event carries.
    LMXHandle deliverReply(std::shared_ptr<const ProgressState> progress);
    void releaseDeliveredSnapshots();
    void closeLocked();

    std::mutex mutex_; // one caller at a time; the link thread never takes it
    bool hasSettings_ = false;
    LinkSettings settings_;
    EventQueue events_;
    std::unique_ptr<StreamSession> session_; // outlives client_, which calls into it
    std::unique_ptr<StreamClient> client_;   // set while open
    std::vector<LMXHandle> deliveredSnapshots_; // every handle the last poll made
    std::vector<LMXHandle> queuedCommands_;
};

} // namespace lumivo
