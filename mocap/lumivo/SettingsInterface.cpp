/*
 * Implements the ILMXSettings_001 table. create and destroy add and remove SettingsObject entries
 * in the handle registry. Each setter finds the object by handle, takes its mutex and edits its
 * LinkSettings through change. Every entry runs inside guardedEntry, so an exception becomes
 * LMX_E_INTERNAL. The transport follows whichever of TCP server and UDP remote was last set
 * successfully.
 */
#include "mocap/lumivo/HandleRegistry.h"
#include "mocap/lumivo/InterfaceTables.h"
#include "mocap/lumivo/LinkSettings.h"

#include <cstring>
#include <memory>

namespace lumivo {
namespace {

LMXResult create(LMXHandle* outSettings) {
    return guardedEntry([&]() -> LMXResult {
        if (!outSettings)
            return LMX_E_INVALID_ARGUMENT;
        *outSettings = HandleRegistry::instance().add(ObjectKind::Settings, std::make_shared<SettingsObject>());
        return LMX_OK;
    });
}

LMXResult destroy(LMXHandle settings) {
    return guardedEntry([&]() -> LMXResult {
        // A second destroy of the same handle finds nothing and returns LMX_E_INVALID_HANDLE.
        return HandleRegistry::instance().remove(ObjectKind::Settings, settings) ? LMX_OK : LMX_E_INVALID_HANDLE;
    });
}

// Applies a change to a live settings object.
template <class Change>
LMXResult change(LMXHandle settings, Change&& apply) {
    return guardedEntry([&]() -> LMXResult {
        // The returned shared_ptr keeps the object alive while it is locked and edited, even if
        // another thread destroys the handle meanwhile.
        const auto object = HandleRegistry::instance().get<SettingsObject>(ObjectKind::Settings, settings);
        if (!object)
            return LMX_E_INVALID_HANDLE;
        std::lock_guard lock(object->mutex);
        return apply(object->settings);
    });
}

// A server end needs an address and a port; the local end may leave both open.
LMXResult readEndpoint(const char* ipv4, std::uint16_t port, bool local, Endpoint& endpoint) {
    if (!ipv4)
        return LMX_E_INVALID_ARGUMENT;
    // strnlen stops after 64 bytes, so an unterminated buffer is not read past that. Longer text
    // is cut to 64 characters, which parseIpv4 then refuses.
    const std::string_view text(ipv4, strnlen(ipv4, 64));
    // The text is parsed into a fresh Endpoint and moved in only at the end, so a refused call
    // leaves the stored endpoint unchanged.
    Endpoint parsed;
    // For the local end, empty text means INADDR_ANY and port 0 is allowed. A server end refuses
    // both.
    if (!parseIpv4(text, local, parsed.ipv4NetworkOrder) || (!local && port == 0))
        return LMX_E_INVALID_ARGUMENT;
    parsed.port = port;
    parsed.text = std::string(text);
    parsed.set = true;
    endpoint = std::move(parsed);
    return LMX_OK;
}

LMXResult setTcpServer(const char* ipv4, std::uint16_t port, LMXHandle settings) {
    return change(settings, [&](LinkSettings& s) -> LMXResult {
        const LMXResult result = readEndpoint(ipv4, port, false, s.tcpServer);
        // The transport changes only on success, so a rejected call keeps the previous choice.
        if (result == LMX_OK)
            s.transport = Transport::Tcp;
        return result;
    });
}

LMXResult setUdpRemote(const char* ipv4, std::uint16_t port, LMXHandle settings) {
    return change(settings, [&](LinkSettings& s) -> LMXResult {
        const LMXResult result = readEndpoint(ipv4, port, false, s.udpRemote);
        if (result == LMX_OK)
            s.transport = Transport::Udp;
        return result;
    });
}

LMXResult setUdpLocal(const char* ipv4, std::uint16_t port, LMXHandle settings) {
    return change(settings, [&](LinkSettings& s) -> LMXResult { return readEndpoint(ipv4, port, true, s.udpLocal); });
}

template <int Option>
LMXResult setOption(std::int32_t value, LMXHandle settings) {
    return change(settings, [&](LinkSettings& s) -> LMXResult {
        if (value < 0 || value > 255)
            return LMX_E_INVALID_ARGUMENT;
        // The table instantiates Option as 4, 5 and 6, which map to options[0], [1] and [2].
        s.options[Option - 4] = value;
        return LMX_OK;
    });
}

const ILMXSettings_001 kTable = {
    create, destroy, notSupported, setTcpServer, setOption<4>, setOption<5>, setOption<6>, notSupported,
    setUdpRemote, setUdpLocal,
};

} // namespace

const ILMXSettings_001& settingsInterface() {
    return kTable;
}

} // namespace lumivo
