#pragma once

#include "mocap/lumivo/AvatarRig.h"
#include "mocap/lumivo/Command.h"
#include "mocap/lumivo/EventQueue.h"
#include "mocap/lumivo/StreamClient.h"
#include "mocap/lumivo/StreamReader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace lumivo {

// What one open application makes of its link: decodes the stream, poses the avatar of every
// complete frame and turns frames, faults, replies and notices into queued events. Runs on the
// link thread, except addCommand() which the caller's queue entry uses.
class StreamSession final : public LinkSink, private StreamReaderListener {
public:
    explicit StreamSession(EventQueue& events) : events_(events), reader_(*this) {}

    // Remembers a queued command so that the server's replies find it.
    void addCommand(const std::shared_ptr<Command>& command);

    // LinkSink
    void onBytes(std::string_view bytes) override;
    void onDatagramEnd() override;
    void onLinkError(std::uint32_t code, std::string_view detail) override;
    bool hasSkeleton() const override { return reader_.hasSkeleton(); }

private:
    // StreamReaderListener
    void onSkeleton(const BvhSkeleton& skeleton) override;
    void onFrame(std::span<const double> values) override;
    void onControlLine(std::string_view line) override;
    void onStreamError(std::uint32_t code, std::string_view detail) override;

    void pushError(std::uint32_t code, std::string_view detail);
    void push(QueuedEvent event);
    std::shared_ptr<Command> findCommand(std::uint32_t commandId);
    void pushReply(std::uint32_t replyKind, std::shared_ptr<const ProgressState> progress);

    EventQueue& events_;
    StreamReader reader_;
    std::optional<AvatarRig> rig_;
    std::uint64_t frameNumber_ = 0;

    std::mutex commandsMutex_;
    std::unordered_map<std::uint32_t, std::shared_ptr<Command>> commands_; // by wire id

    // One log line per fault kind and second at most: a flood of bad lines stays readable.
    std::uint32_t lastLoggedCode_ = 0;
    std::int64_t lastLoggedNs_ = 0;
    std::int64_t lastDropLoggedNs_ = 0;
};

} // namespace lumivo
