/*
 * Connects the streaming worker to the mocap server and feeds each avatar update into a Robot.
 * `open` closes any current connection, opens a new one and decides the position unit for it.
 * `close` clears the members before closing, so the link counts as closed even if closing throws.
 * `poll` drains pending events into a reused buffer. Each avatar frame is unit-converted, may set
 * the robot's rootScale through the automatic root scale, and is queued; lost-connection and stall
 * errors are reported in the result.
 */
#include "output/PreviewMocapLink.h"

#include "engine/src/core/Log.h"
#include "mocap/AvatarFrameReader.h"
#include "mocap/MocapConnection.h"
#include "mocap/MocapError.h"
#include "retarget/Robot.h"

#include <exception>
#include <utility>

namespace oru {

PreviewMocapLink::PreviewMocapLink(LumivoEntryPoints sdk) : sdk_(sdk) {}

PreviewMocapLink::~PreviewMocapLink() {
    // `close` can throw MocapError, and an exception leaving a destructor would terminate, so the
    // failure is only logged.
    try {
        close();
    } catch (const std::exception& error) {
        ILX_ERROR("Streaming: closing the mocap connection failed: {}", error.what());
    }
}

void PreviewMocapLink::open(const MocapConnectionOptions& options) {
    close();
    const MocapConnection connection = openMocapConnection(sdk_, options, "open");
    applicationInterface_ = connection.applicationInterface;
    applicationHandle_ = connection.applicationHandle;
    positionUnit_ = StreamPositionUnit(options.positionUnit);
}

void PreviewMocapLink::close() {
    if (applicationInterface_ == nullptr) return;
    // `std::exchange` empties both members before the close call, so `isOpen` turns false and a
    // second `close` does nothing even when `closeMocapConnection` throws.
    const MocapConnection connection{std::exchange(applicationInterface_, nullptr),
                                     std::exchange(applicationHandle_, 0)};
    closeMocapConnection(connection);
}

MocapPollResult PreviewMocapLink::poll(Robot& robot) {
    MocapPollResult result;
    if (applicationInterface_ == nullptr) return result;
    const auto* avatarInterface = lumivoInterface<ILMXAvatar_005>(sdk_, "ILMXAvatar_005");
    const auto* jointInterface = lumivoInterface<ILMXJoint_004>(sdk_, "ILMXJoint_004");

    throwIfFailed(takeMocapEvents(*applicationInterface_, applicationHandle_, events_),
                  "ILMXApplication_004 poll events");

    // Every avatar update is taken in: the handles stay valid only until the next poll, and
    // the Robot keeps the newest samples.
    for (const LMXEvent& event : events_) {
        if (event.kind == LMX_EVENT_AVATAR_UPDATED) {
            const AvatarFrameRead read =
                readAvatarFrame(*avatarInterface, event.payload.handle, *jointInterface, avatarFrame_);
            // The avatar code is checked before queueing but the joint code only after, so a
            // failed joint read still queues the frame that was read.
            throwIfFailed(read.avatarCode, "ILMXAvatar_005 joints");
            positionUnit_.apply(avatarFrame_);
            if (const std::optional<float> scale = rootScale_.decide(avatarFrame_))
                robot.config().rootScale = *scale;
            robot.queueAvatarFrame(avatarFrame_);
            throwIfFailed(read.jointCode, "ILMXJoint_004 value");
            ++result.avatarUpdates;
        } else if (event.kind == LMX_EVENT_ERROR) {
            const std::uint32_t linkError = event.payload.code;
            ILX_WARN("Streaming: mocap link error {}", linkError);
            // Both codes mean the connection is gone and the caller must reopen; a stall only
            // flags the result and keeps the connection.
            if (linkError == LMX_ERROR_CONNECTION_LOST || linkError == LMX_ERROR_LINK_INTERNAL)
                result.connectionLost = true;
            else if (linkError == LMX_ERROR_STALLED)
                result.stalled = true;
        }
    }
    return result;
}

} // namespace oru
