#pragma once

#include "mocap/MocapError.h"
#include "mocap/lumivo/Lumivo.h"

#include <string>

namespace oru {

// The two exports of the mocap SDK through which everything else is reached. The defaults
// are the real library's; tests put a fake SDK in their place.
struct LumivoEntryPoints {
    const char* (*versionString)() = &LMXGetLumivoVersionString;
    LMXResult (*genericInterface)(const char* interfaceId, const void** outInterface) =
        &LMXGetGenericInterface;
};

// The table `interfaceId` ("ILMXApplication_004", ...) as `Table`. Throws MocapError with the
// SDK's code when the lookup fails, and with LMX_E_UNKNOWN_INTERFACE when it succeeds without
// a table.
template <typename Table>
const Table* lumivoInterface(const LumivoEntryPoints& sdk, const char* interfaceId) {
    const void* table = nullptr;
    const LMXResult code = sdk.genericInterface(interfaceId, &table);
    if (code != LMX_OK) throw MocapError(std::string("LMXGetGenericInterface ") + interfaceId, code);
    if (table == nullptr) {
        throw MocapError(std::string("LMXGetGenericInterface ") + interfaceId,
                         LMX_E_UNKNOWN_INTERFACE);
    }
    return static_cast<const Table*>(table);
}

} // namespace oru
