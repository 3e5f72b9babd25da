/*
 * Turns address text from the settings entries into an IPv4 address in network byte order, without
 * any name lookup.
 */
#include "mocap/lumivo/LinkSettings.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace lumivo {

bool parseIpv4(std::string_view text, bool allowAny, std::uint32_t& networkOrder) {
    if (text.empty()) {
        if (!allowAny)
            return false;
        networkOrder = htonl(INADDR_ANY);
        return true;
    }
    if (text == "localhost") {
        networkOrder = htonl(INADDR_LOOPBACK);
        return true;
    }
    // Dotted IPv4 text is at most 15 characters long, so longer text is refused before it is
    // copied.
    if (text.size() > 15)
        return false;
    const std::string copy(text); // inet_pton needs a terminated string
    in_addr address{};
    if (inet_pton(AF_INET, copy.c_str(), &address) != 1)
        return false;
    networkOrder = address.s_addr;
    return true;
}

} // namespace lumivo
