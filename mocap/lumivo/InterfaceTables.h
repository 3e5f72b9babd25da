#pragma once

#include "mocap/lumivo/Lumivo.h"

#include <cstdint>
#include <string_view>

namespace lumivo {

// The static tables LMXGetGenericInterface hands out.
const ILMXSettings_001& settingsInterface();
const ILMXApplication_004& applicationInterface();
const ILMXAvatar_005& avatarInterface();
const ILMXJoint_004& jointInterface();
const ILMXCommand_002& commandInterface();
const ILMXCalibrateMotionProgress_001& progressInterface();

// Every entry runs its body through this: nothing thrown crosses the C boundary.
template <class Body>
LMXResult guardedEntry(Body&& body) noexcept {
    try {
        return body();
    } catch (...) {
        return LMX_E_INTERNAL;
    }
}

// The entries this library does not provide.
inline LMXResult notSupported() {
    return LMX_E_NOT_SUPPORTED;
}

// Copies text for a text entry: null buffer -> length needed (NUL included); else at most
// *inOutLength - 1 characters and a NUL, and *inOutLength = length needed.
LMXResult copyText(std::string_view text, char* buffer, std::uint32_t* inOutLength);

} // namespace lumivo
