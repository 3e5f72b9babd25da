/*
 * Bridges a link to the application's event queue. The link thread calls the LinkSink methods,
 * which feed a StreamReader. The reader's callbacks pose the avatar through rig_, update commands
 * from control lines and queue frames, replies, notices and errors as QueuedEvents. commands_ is
 * shared with the caller's thread and guarded by commandsMutex_. The log-throttle fields are used
 * from the link thread's callbacks.
 */
#include "mocap/lumivo/StreamSession.h"

#include "mocap/lumivo/ControlLine.h"
#include "mocap/lumivo/LinkLog.h"
#include "mocap/lumivo/Socket.h"

#include <type_traits>

namespace lumivo {

void StreamSession::addCommand(const std::shared_ptr<Command>& command) {
    std::lock_guard lock(commandsMutex_);
    // A second command with the same id replaces the first, so later replies reach the newer one.
    commands_[command->id] = command;
}

std::shared_ptr<Command> StreamSession::findCommand(std::uint32_t commandId) {
    std::lock_guard lock(commandsMutex_);
    const auto found = commands_.find(commandId);
    // The returned copy keeps the command alive after the lock is released.
    return found == commands_.end() ? nullptr : found->second;
}

void StreamSession::onBytes(std::string_view bytes) {
    reader_.feed(bytes);
}

void StreamSession::onDatagramEnd() {
    reader_.endDatagram();
}

void StreamSession::onLinkError(std::uint32_t code, std::string_view detail) {
    pushError(code, detail);
}

void StreamSession::onSkeleton(const BvhSkeleton& skeleton) {
    // rig_ is rebuilt for each accepted header; a rig mapping 20 bones logs "20 of
    // kAvatarBoneCount".
    rig_.emplace(skeleton);
    int mapped = 0;
    for (int tag = 0; tag < oru::kAvatarBoneCount; ++tag)
        mapped += rig_->sourceJoint(tag) >= 0 ? 1 : 0;
    logInfo("[Lumivo] skeleton of {} joints, {} of {} avatar joints mapped", skeleton.joints.size(), mapped,
            oru::kAvatarBoneCount);
}

void StreamSession::onFrame(std::span<const double> values) {
    auto frame = std::make_shared<AvatarFrame>();
    // rig_ is set here because the reader calls onFrame() only while Streaming, which it enters
    // right before onSkeleton(); numbering starts at 1 and a new skeleton does not reset it.
    frame->frameNumber = ++frameNumber_;
    rig_->solve(values, *frame);
    QueuedEvent event;
    event.kind = LMX_EVENT_AVATAR_UPDATED;
    event.avatar = std::move(frame);
    push(std::move(event));
}

void StreamSession::pushReply(std::uint32_t replyKind, std::shared_ptr<const ProgressState> progress) {
    QueuedEvent event;
    event.kind = LMX_EVENT_COMMAND_REPLY;
    event.replyKind = replyKind;
    event.progress = std::move(progress);
    push(std::move(event));
}

void StreamSession::onControlLine(std::string_view line) {
    std::visit(
        [this](auto&& message) {
            using Line = std::decay_t<decltype(message)>;
            if constexpr (std::is_same_v<Line, ProgressRequiredLine>) {
                if (const auto command = findCommand(message.commandId)) {
                    // Lines naming an unknown command id are dropped without an event.
                    pushReply(LMX_REPLY_PROGRESS, command->progress->setRequired(std::move(message.names)));
                }
            } else if constexpr (std::is_same_v<Line, ProgressStepLine>) {
                if (const auto command = findCommand(message.commandId)) {
                    pushReply(LMX_REPLY_PROGRESS, command->progress->setStep(message));
                }
            } else if constexpr (std::is_same_v<Line, ResultLine>) {
                if (const auto command = findCommand(message.commandId)) {
                    // The code is stored on the command before the reply is queued.
                    command->resultCode = message.code;
                    pushReply(LMX_REPLY_RESULT, command->progress->state());
                }
            } else if constexpr (std::is_same_v<Line, NoticeLine>) {
                QueuedEvent event;
                event.kind = LMX_EVENT_NOTICE;
                event.payload = message.notice;
                push(std::move(event));
            } else if constexpr (std::is_same_v<Line, MalformedControlLine>) {
                pushError(LMX_ERROR_CONTROL_MALFORMED, message.detail);
            }
            // Unknown control lines are for other clients or newer servers: ignored.
        },
        parseServerControlLine(line));
}

void StreamSession::onStreamError(std::uint32_t code, std::string_view detail) {
    pushError(code, detail);
}

void StreamSession::push(QueuedEvent event) {
    // A false return means the queue was full. The warning comes at most every 5 s: drops at 1 s,
    // 3 s and 7 s log at 1 s and 7 s. A lastDropLoggedNs_ of 0 means nothing has been logged yet.
    if (events_.push(std::move(event)))
        return;
    const std::int64_t nowNs = steadyNowNs();
    if (lastDropLoggedNs_ == 0 || nowNs - lastDropLoggedNs_ >= 5'000'000'000) {
        lastDropLoggedNs_ = nowNs;
        logWarn("[Lumivo] the application is not polled: its event queue is full and the oldest events are dropped");
    }
}

void StreamSession::pushError(std::uint32_t code, std::string_view detail) {
    const std::int64_t nowNs = steadyNowNs();
    // Only the log is throttled; the event is always queued. Code A at 0 s logs, A at 0.5 s does
    // not, B at 0.6 s does, and A at 0.7 s logs again because the code changed.
    if (code != lastLoggedCode_ || nowNs - lastLoggedNs_ >= 1'000'000'000) {
        lastLoggedCode_ = code;
        lastLoggedNs_ = nowNs;
        logWarn("[Lumivo] link error {}: {}", code, detail);
    }
    QueuedEvent event;
    event.kind = LMX_EVENT_ERROR;
    event.payload = code;
    push(std::move(event));
}

} // namespace lumivo
