#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace lumivo {

enum class Transport { None, Tcp, Udp };

struct Endpoint {
    std::uint32_t ipv4NetworkOrder = 0; // INADDR_ANY when the text was empty
    std::uint16_t port = 0;
    std::string text;                   // as given, for log lines
    bool set = false;
};

// The connection settings, as "ILMXSettings_001" collects them.
struct LinkSettings {
    Transport transport = Transport::None; // the last of "TCP server" / "UDP remote end" set
    Endpoint tcpServer;
    Endpoint udpRemote;
    Endpoint udpLocal;                     // unset: any address, ephemeral port
    std::array<std::int32_t, 3> options{}; // entries 4, 5, 6; kept, no effect
};

// A settings object of the registry: the caller may use one from several threads.
struct SettingsObject {
    std::mutex mutex;
    LinkSettings settings;
};

// Dotted IPv4 text (or "localhost") to an address in network byte order. An empty text is
// INADDR_ANY when allowAny. False for anything else (host names are not resolved: open must not
// wait on a name server).
bool parseIpv4(std::string_view text, bool allowAny, std::uint32_t& networkOrder);

} // namespace lumivo
