/*
 * Opens an SDK application from connection options, drains its event queue into a caller-owned
 * vector, and closes it again. Opening checks the ports and builds a settings object with the
 * transport's ends and three fixed options. It attaches that object to a new application, destroys
 * the settings object and opens the application; a failure releases whatever was made and
 * rethrows. Event taking first asks how many events wait, then fetches at most kMaxEventsPerPoll
 * size-stamped records.
 */
#include "mocap/MocapConnection.h"

#include "mocap/MocapError.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace oru {
namespace {

// More than the SDK ever queues (256 avatar updates and 256 other events).
constexpr std::uint32_t kMaxEventsPerPoll = 1024;

// The port as the SDK takes it. A value outside 16 bits would silently reach another port.
std::uint16_t sdkPort(std::int32_t port, const char* caller, const char* settingName) {
    // Negative values and values above 65535 are refused instead of being truncated by the cast
    // below; 70000 from caller "connect" raises "connect: tcpPort 70000 is not a port".
    if (port < 0 || port > 65535) {
        throw MocapError(std::string(caller) + ": " + settingName + " " + std::to_string(port) +
                             " is not a port",
                         LMX_E_INVALID_ARGUMENT);
    }
    return static_cast<std::uint16_t>(port);
}

} // namespace

MocapConnection openMocapConnection(const LumivoEntryPoints& sdk, const MocapConnectionOptions& options,
                                    const char* caller) {
    const std::uint16_t tcpPort = sdkPort(options.tcpPort, caller, "tcpPort");
    // In TCP mode the local UDP port is never used, so it is not checked and an out-of-range
    // udpPort cannot block a TCP connect.
    const std::uint16_t udpPort = options.useTCP ? 0 : sdkPort(options.udpPort, caller, "udpPort");

    const auto* settingsInterface = lumivoInterface<ILMXSettings_001>(sdk, "ILMXSettings_001");
    LMXHandle settingsHandle = 0;
    // Created before the try block: if creation fails, nothing exists yet to release.
    throwIfFailed(settingsInterface->create(&settingsHandle), "ILMXSettings_001 create");
    MocapConnection connection;
    try {
        if (options.useTCP) {
            throwIfFailed(settingsInterface->setTcpServer(options.serverIP.c_str(), tcpPort, settingsHandle),
                  "ILMXSettings_001 TCP server");
        } else {
            throwIfFailed(settingsInterface->setUdpRemote(options.serverIP.c_str(), tcpPort, settingsHandle),
                  "ILMXSettings_001 UDP remote end");
            throwIfFailed(settingsInterface->setUdpLocal(options.localIP.c_str(), udpPort, settingsHandle),
                  "ILMXSettings_001 UDP local end");
        }
        throwIfFailed(settingsInterface->setOption6(2, settingsHandle), "ILMXSettings_001 option 6");
        throwIfFailed(settingsInterface->setOption5(1, settingsHandle), "ILMXSettings_001 option 5");
        throwIfFailed(settingsInterface->setOption4(0, settingsHandle), "ILMXSettings_001 option 4");

        // The interface is stored before create so the catch block can reach it; that block
        // destroys the application only once the handle is non-zero.
        connection.applicationInterface = lumivoInterface<ILMXApplication_004>(sdk, "ILMXApplication_004");
        throwIfFailed(connection.applicationInterface->create(&connection.applicationHandle),
              "ILMXApplication_004 create");
        throwIfFailed(connection.applicationInterface->attachSettings(settingsHandle, connection.applicationHandle),
              "ILMXApplication_004 attach settings");
        // settingsHandle is zeroed before destroy, so a failing destroy is not followed by a
        // second destroy of the same handle in the catch block.
        const LMXHandle attachedSettings = std::exchange(settingsHandle, 0);
        throwIfFailed(settingsInterface->destroy(attachedSettings), "ILMXSettings_001 destroy");
        throwIfFailed(connection.applicationInterface->open(connection.applicationHandle),
              "ILMXApplication_004 open");
    } catch (...) {
        if (connection.applicationHandle != 0)
            connection.applicationInterface->destroy(connection.applicationHandle);
        if (settingsHandle != 0) settingsInterface->destroy(settingsHandle);
        throw;
    }
    return connection;
}

LMXResult takeMocapEvents(const ILMXApplication_004& application, LMXHandle applicationHandle,
                          std::vector<LMXEvent>& events) {
    events.clear();
    std::uint32_t pending = 0;
    // A null buffer only asks how many events wait; nothing is taken.
    LMXResult code = application.pollEvents(nullptr, &pending, applicationHandle);
    // An empty queue is success with an empty vector, whichever of the two ways it is reported.
    if (code == LMX_NO_EVENT || (code == LMX_OK && pending == 0)) return LMX_OK;
    if (code != LMX_OK) return code;

    // With 3000 pending, 1024 records are fetched and the other 1976 stay queued for the next
    // call.
    events.resize(std::min(pending, kMaxEventsPerPoll));
    for (LMXEvent& event : events) {
        // Application::poll refuses the whole call when any record it would write carries a size
        // other than sizeof(LMXEvent).
        std::memset(&event, 0, sizeof event);
        event.size = sizeof(LMXEvent);
    }
    std::uint32_t count = static_cast<std::uint32_t>(events.size());
    code = application.pollEvents(events.data(), &count, applicationHandle);
    if (code != LMX_OK) {
        events.clear();
        // A queue emptied between the two calls counts as success with no events.
        return code == LMX_NO_EVENT ? LMX_OK : code;
    }
    // Only records the SDK could have written are read.
    events.resize(std::min<std::size_t>(count, events.size()));
    return LMX_OK;
}

void closeMocapConnection(const MocapConnection& connection) {
    if (connection.applicationInterface == nullptr) return;
    // Both results are collected before either is checked, so destroy still runs when close fails.
    const LMXResult closeCode = connection.applicationInterface->close(connection.applicationHandle);
    const LMXResult destroyCode = connection.applicationInterface->destroy(connection.applicationHandle);
    throwIfFailed(closeCode, "ILMXApplication_004 close");
    throwIfFailed(destroyCode, "ILMXApplication_004 destroy");
}

} // namespace oru
