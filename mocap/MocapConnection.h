#pragma once

#include "mocap/MocapConnectionOptions.h"
#include "mocap/LumivoSdk.h"

#include <vector>

namespace oru {

// One open application of the mocap SDK.
struct MocapConnection {
    const ILMXApplication_004* applicationInterface = nullptr; // null when nothing was opened
    LMXHandle applicationHandle = 0;
};

// The connection set-up that the mocap manager and the streaming worker share: a settings
// object with the TCP server, or the UDP remote and local ends, options 6, 5 and 4 set to 2, 1
// and 0, then an application with those settings attached, opened. Throws MocapError on the
// first failing call; nothing made on the way outlives a failure. `caller` names the operation
// in the message of a port outside 16 bits ("connect", "open").
MocapConnection openMocapConnection(const LumivoEntryPoints& sdk, const MocapConnectionOptions& options,
                                    const char* caller);

// Takes the application's pending events into `events` (zeroed records, at most 1024 per call;
// the rest wait in the SDK's queue for the next call), trimmed to the records the SDK wrote;
// empty when nothing is pending. Returns the failing poll code, else LMX_OK.
LMXResult takeMocapEvents(const ILMXApplication_004& application, LMXHandle applicationHandle,
                          std::vector<LMXEvent>& events);

// Closes and destroys the application; both are attempted, then the first failure is raised.
void closeMocapConnection(const MocapConnection& connection);

} // namespace oru
