#include "output/PreviewMocapLink.h"

#include "engine/src/core/Log.h"
#include "mocap/AvatarIntake.h"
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

// A port as the SDK takes it; a value outside 16 bits would silently reach another port.
std::uint16_t sdkPort(std::int32_t port, const char* settingName) {
    if (port < 0 || port > 65535) {
        throw MocapError(std::string("open: ") + settingName + " " + std::to_string(port) +
                             " is not a port",
                         LMX_E_INVALID_ARGUMENT);
    }
    return static_cast<std::uint16_t>(port);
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
    const std::uint16_t tcpPort = sdkPort(settings.tcpPort, "tcpPort");
    const std::uint16_t udpPort = settings.useTCP ? 0 : sdkPort(settings.udpPort, "udpPort");

    const auto* settingsInterface = lumivoInterface<ILMXSettings_001>(sdk_, "ILMXSettings_001");
    LMXHandle settingsHandle = 0;
    check(settingsInterface->create(&settingsHandle), "ILMXSettings_001 create");
    const ILMXApplication_004* applicationInterface = nullptr;
    LMXHandle applicationHandle = 0;
    try {
        if (settings.useTCP) {
            check(settingsInterface->setTcpServer(settings.serverIP.c_str(), tcpPort, settingsHandle),
                  "ILMXSettings_001 TCP server");
        } else {
            check(settingsInterface->setUdpRemote(settings.serverIP.c_str(), tcpPort, settingsHandle),
                  "ILMXSettings_001 UDP remote end");
            check(settingsInterface->setUdpLocal(settings.localIP.c_str(), udpPort, settingsHandle),
                  "ILMXSettings_001 UDP local end");
        }
        check(settingsInterface->setOption6(2, settingsHandle), "ILMXSettings_001 option 6");
        check(settingsInterface->setOption5(1, settingsHandle), "ILMXSettings_001 option 5");
        check(settingsInterface->setOption4(0, settingsHandle), "ILMXSettings_001 option 4");

        applicationInterface = lumivoInterface<ILMXApplication_004>(sdk_, "ILMXApplication_004");
        check(applicationInterface->create(&applicationHandle), "ILMXApplication_004 create");
        check(applicationInterface->attachSettings(settingsHandle, applicationHandle),
              "ILMXApplication_004 attach settings");
        const LMXHandle attachedSettings = std::exchange(settingsHandle, 0);
        check(settingsInterface->destroy(attachedSettings), "ILMXSettings_001 destroy");
        check(applicationInterface->open(applicationHandle), "ILMXApplication_004 open");
    } catch (...) {
        // Nothing made on the way outlives a failed open.
        if (applicationHandle != 0) applicationInterface->destroy(applicationHandle);
        if (settingsHandle != 0) settingsInterface->destroy(settingsHandle);
        throw;
    }
    applicationInterface_ = applicationInterface;
    applicationHandle_ = applicationHandle;
}

void PreviewMocapLink::close() {
    if (applicationInterface_ == nullptr) return;
    const ILMXApplication_004* applicationInterface = std::exchange(applicationInterface_, nullptr);
    const LMXHandle applicationHandle = std::exchange(applicationHandle_, 0);
    const LMXResult closeCode = applicationInterface->close(applicationHandle);
    const LMXResult destroyCode = applicationInterface->destroy(applicationHandle);
    check(closeCode, "ILMXApplication_004 close");
    check(destroyCode, "ILMXApplication_004 destroy");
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
