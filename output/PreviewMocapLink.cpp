#include "output/PreviewMocapLink.h"

#include "engine/src/core/Log.h"
#include "mocap/AvatarIntake.h"
#include "mocap/MocapConnection.h"
#include "mocap/MocapError.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <utility>

namespace oru {
namespace {

// More than the SDK ever queues (256 avatar updates and 256 other events); anything beyond
// waits for the next pass.
constexpr std::uint32_t kMaxEventsPerPoll = 1024;

void check(LMXResult code, const char* call) {
    if (code != LMX_OK) throw MocapError(call, code);
}

} // namespace

PreviewMocapLink::PreviewMocapLink(LumivoEntryPoints sdk) : sdk_(sdk) {}

PreviewMocapLink::~PreviewMocapLink() {
    try {
        close();
    } catch (const std::exception& error) {
        ILX_ERROR("Streaming: closing the mocap connection failed: {}", error.what());
    }
}

void PreviewMocapLink::open(const AppSettings& settings) {
    close();
    const MocapConnection connection = openMocapConnection(sdk_, settings, "open");
    applicationInterface_ = connection.applicationInterface;
    applicationHandle_ = connection.applicationHandle;
}

void PreviewMocapLink::close() {
    if (applicationInterface_ == nullptr) return;
    const MocapConnection connection{std::exchange(applicationInterface_, nullptr),
                                     std::exchange(applicationHandle_, 0)};
    closeMocapConnection(connection);
}

MocapPollResult PreviewMocapLink::poll(Robot& robot) {
    MocapPollResult result;
    if (applicationInterface_ == nullptr) return result;
    const auto* avatarInterface = lumivoInterface<ILMXAvatar_005>(sdk_, "ILMXAvatar_005");
    const auto* jointInterface = lumivoInterface<ILMXJoint_004>(sdk_, "ILMXJoint_004");

    std::uint32_t pending = 0;
    LMXResult code = applicationInterface_->pollEvents(nullptr, &pending, applicationHandle_);
    if (code == LMX_NO_EVENT || (code == LMX_OK && pending == 0)) return result;
    check(code, "ILMXApplication_004 poll events");

    events_.resize(std::min(pending, kMaxEventsPerPoll));
    for (LMXEvent& event : events_) {
        std::memset(&event, 0, sizeof event);
        event.size = sizeof(LMXEvent);
    }
    std::uint32_t count = static_cast<std::uint32_t>(events_.size());
    code = applicationInterface_->pollEvents(events_.data(), &count, applicationHandle_);
    if (code == LMX_NO_EVENT) return result;
    check(code, "ILMXApplication_004 poll events");

    // Only records the SDK could have written are read. Every avatar update is taken in: the
    // handles stay valid only until the next poll, and the Robot keeps the newest samples.
    const std::size_t written = std::min<std::size_t>(count, events_.size());
    for (std::size_t i = 0; i < written; ++i) {
        const LMXEvent& event = events_[i];
        if (event.kind == LMX_EVENT_AVATAR_UPDATED) {
            const int intakeCode =
                ingestAvatar(robot, avatarInterface, event.payload.handle, jointInterface);
            if (intakeCode != 0) throw MocapError("ingestAvatar", intakeCode);
            ++result.avatarUpdates;
        } else if (event.kind == LMX_EVENT_ERROR) {
            const std::uint32_t linkError = event.payload.code;
            ILX_WARN("Streaming: mocap link error {}", linkError);
            if (linkError == LMX_ERROR_CONNECTION_LOST || linkError == LMX_ERROR_LINK_INTERNAL)
                result.connectionLost = true;
            else if (linkError == LMX_ERROR_STALLED)
                result.stalled = true;
        }
    }
    return result;
}

} // namespace oru
