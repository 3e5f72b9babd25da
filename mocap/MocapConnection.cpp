#include "mocap/MocapConnection.h"

#include "mocap/MocapError.h"

#include <cstdint>
#include <string>
#include <utility>

namespace oru {
namespace {

void check(LMXResult code, const char* call) {
    if (code != LMX_OK) throw MocapError(call, code);
}

// The port as the SDK takes it. A value outside 16 bits would silently reach another port.
std::uint16_t sdkPort(std::int32_t port, const char* caller, const char* settingName) {
    if (port < 0 || port > 65535) {
        throw MocapError(std::string(caller) + ": " + settingName + " " + std::to_string(port) +
                             " is not a port",
                         LMX_E_INVALID_ARGUMENT);
    }
    return static_cast<std::uint16_t>(port);
}

} // namespace

MocapConnection openMocapConnection(const LumivoEntryPoints& sdk, const AppSettings& settings,
                                    const char* caller) {
    const std::uint16_t tcpPort = sdkPort(settings.tcpPort, caller, "tcpPort");
    const std::uint16_t udpPort = settings.useTCP ? 0 : sdkPort(settings.udpPort, caller, "udpPort");

    const auto* settingsInterface = lumivoInterface<ILMXSettings_001>(sdk, "ILMXSettings_001");
    LMXHandle settingsHandle = 0;
    check(settingsInterface->create(&settingsHandle), "ILMXSettings_001 create");
    MocapConnection connection;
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

        connection.applicationInterface = lumivoInterface<ILMXApplication_004>(sdk, "ILMXApplication_004");
        check(connection.applicationInterface->create(&connection.applicationHandle),
              "ILMXApplication_004 create");
        check(connection.applicationInterface->attachSettings(settingsHandle, connection.applicationHandle),
              "ILMXApplication_004 attach settings");
        const LMXHandle attachedSettings = std::exchange(settingsHandle, 0);
        check(settingsInterface->destroy(attachedSettings), "ILMXSettings_001 destroy");
        check(connection.applicationInterface->open(connection.applicationHandle),
              "ILMXApplication_004 open");
    } catch (...) {
        if (connection.applicationHandle != 0)
            connection.applicationInterface->destroy(connection.applicationHandle);
        if (settingsHandle != 0) settingsInterface->destroy(settingsHandle);
        throw;
    }
    return connection;
}

void closeMocapConnection(const MocapConnection& connection) {
    if (connection.applicationInterface == nullptr) return;
    const LMXResult closeCode = connection.applicationInterface->close(connection.applicationHandle);
    const LMXResult destroyCode = connection.applicationInterface->destroy(connection.applicationHandle);
    check(closeCode, "ILMXApplication_004 close");
    check(destroyCode, "ILMXApplication_004 destroy");
}

} // namespace oru
