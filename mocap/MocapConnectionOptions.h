#pragma once

#include "retarget/LengthUnit.h"

#include <cstdint>
#include <string>

namespace oru {

// Where and how the mocap link reaches its server. With useTCP the connection goes to
// (serverIP, tcpPort); without it the UDP remote end is (serverIP, tcpPort) and the local end
// (localIP, udpPort). Ports reach the SDK as 16-bit values: opening refuses any other.
// The application keeps these in "settings.json" (app/AppSettings.h converts).
struct MocapConnectionOptions {
    bool useTCP = true;                  // true: TCP to the server; false: UDP
    std::string serverIP = "127.0.0.1";  // mocap server address
    std::string localIP = "127.0.0.1";   // local address, UDP mode only
    std::int32_t tcpPort = 7001;         // server port, both modes
    std::int32_t udpPort = 7003;         // local port, UDP mode only
    LengthUnit positionUnit = LengthUnit::Centimetre; // the server's length unit

    bool operator==(const MocapConnectionOptions&) const = default;
};

} // namespace oru
