/*
 * Implements the SDK-side application object: settings attached while closed, then a stream client
 * and a session, created at open, that fill events_. Every public call takes mutex_. Poll copies
 * queued events into caller records and publishes avatar frames and command replies as registry
 * handles. Those handles stay valid until the next poll that takes events, or until close. Queued
 * commands are sent as text lines and their handles kept until destruction.
 */
#include "mocap/lumivo/Application.h"

#include "mocap/lumivo/HandleRegistry.h"
#include "mocap/lumivo/TcpStreamClient.h"
#include "mocap/lumivo/UdpStreamClient.h"

#include <algorithm>
#include <cstring>

namespace lumivo {

Application::~Application() {
    std::lock_guard lock(mutex_);
    // Closing first stops the client, then releases the handles of queued commands.
    closeLocked();
    releaseCommands(queuedCommands_);
}

LMXResult Application::attachSettings(const LinkSettings& settings) {
    std::lock_guard lock(mutex_);
    // Settings are fixed while a client exists.
    if (client_)
        return LMX_E_WRONG_STATE;
    settings_ = settings;
    hasSettings_ = true;
    return LMX_OK;
}

LMXResult Application::open() {
    std::lock_guard lock(mutex_);
    if (client_ || !hasSettings_ || settings_.transport == Transport::None)
        return LMX_E_WRONG_STATE;
    // Events left from an earlier connection are dropped before the new session starts queueing.
    events_.clear();
    auto session = std::make_unique<StreamSession>(events_);
    std::unique_ptr<StreamClient> client;
    if (settings_.transport == Transport::Tcp)
        client = std::make_unique<TcpStreamClient>(settings_.tcpServer);
    else
        client = std::make_unique<UdpStreamClient>(settings_.udpRemote, settings_.udpLocal);
    // On failure the new session and client are discarded at return, so the object stays closed
    // and open can be tried again.
    const LMXResult started = client->start(*session);
    if (started != LMX_OK) {
        events_.clear(); // a first datagram may have queued events already
        return started;
    }
    session_ = std::move(session);
    client_ = std::move(client);
    return LMX_OK;
}

LMXResult Application::close() {
    std::lock_guard lock(mutex_);
    closeLocked();
    return LMX_OK;
}

void Application::closeLocked() {
    // The client is stopped before it and the session are released; delivered snapshot handles
    // become invalid.
    if (client_)
        client_->stop();
    client_.reset();
    session_.reset();
    events_.clear();
    releaseDeliveredSnapshots();
}

void Application::releaseDeliveredSnapshots() {
    auto& registry = HandleRegistry::instance();
    for (const LMXHandle snapshot : deliveredSnapshots_)
        registry.remove(handleKind(snapshot), snapshot);
    deliveredSnapshots_.clear();
}

LMXHandle Application::deliverReply(std::shared_ptr<const ProgressState> progress) {
    auto& registry = HandleRegistry::instance();
    auto reply = std::make_shared<CommandReply>();
    // Each reply costs two registry handles, its progress object and the reply itself, both
    // released with the other snapshots.
    reply->progressHandle =
        registry.add(ObjectKind::Progress, std::make_shared<CalibrationProgress>(std::move(progress)));
    deliveredSnapshots_.push_back(reply->progressHandle);
    const LMXHandle handle = registry.add(ObjectKind::CommandReply, std::move(reply));
    deliveredSnapshots_.push_back(handle);
    return handle;
}

LMXResult Application::poll(LMXEvent* events, std::uint32_t& count) {
    std::lock_guard lock(mutex_);
    if (!events) {
        count = static_cast<std::uint32_t>(events_.size());
        return count == 0 ? LMX_NO_EVENT : LMX_OK;
    }
    // Only the records about to be written need their size; nothing is taken when one is wrong.
    const std::size_t writable = std::min<std::size_t>(count, events_.size());
    for (std::size_t i = 0; i < writable; ++i)
        if (events[i].size != sizeof(LMXEvent))
            return LMX_E_INVALID_ARGUMENT;

    std::vector<QueuedEvent> taken = events_.take(writable);
    if (taken.empty()) {
        count = 0;
        return LMX_NO_EVENT;
    }
    // Snapshots of the previous poll are done with: the caller handled its events before polling again.
    releaseDeliveredSnapshots();
    auto& registry = HandleRegistry::instance();
    // At most two handles per event, a reply's pair being the largest case.
    deliveredSnapshots_.reserve(2 * taken.size());
    for (std::size_t i = 0; i < taken.size(); ++i) {
        QueuedEvent& queued = taken[i];
        LMXEvent& record = events[i];
        std::memset(&record, 0, sizeof(record));
        record.size = sizeof(LMXEvent);
        record.kind = queued.kind;
        record.replyKind = queued.replyKind;
        if (queued.kind == LMX_EVENT_AVATAR_UPDATED) {
            const LMXHandle avatar =
                registry.add(ObjectKind::Avatar, std::const_pointer_cast<AvatarFrame>(std::move(queued.avatar)));
            deliveredSnapshots_.push_back(avatar);
            record.payload.handle = avatar;
        } else if (queued.kind == LMX_EVENT_COMMAND_REPLY) {
            record.payload.handle = deliverReply(std::move(queued.progress));
        } else {
            // Events other than avatar updates and replies carry their code in place of a handle.
            record.payload.code = static_cast<std::uint32_t>(queued.payload);
        }
    }
    count = static_cast<std::uint32_t>(taken.size());
    return LMX_OK;
}

LMXResult Application::queueCommand(const std::shared_ptr<Command>& command) {
    std::lock_guard lock(mutex_);
    if (!client_)
        return LMX_E_WRONG_STATE;
    // A command already queued is refused; the flag is reset on each later failure, so the command
    // can be queued again.
    if (command->queued.exchange(true))
        return LMX_E_WRONG_STATE;
    if (client_->lost()) {
        command->queued = false;
        return LMX_E_NOT_CONNECTED;
    }
    // The session learns of the command before its line is sent.
    session_->addCommand(command);
    if (!client_->sendLine(formatCommandLine(command->id, command->kind, command->parameter))) {
        command->queued = false;
        return LMX_E_NOT_CONNECTED;
    }
    queuedCommands_.push_back(command->handle);
    return LMX_OK;
}

} // namespace lumivo
