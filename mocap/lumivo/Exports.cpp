/*
 * Exports the library's C entry points: a fixed version string, and a lookup that maps an
 * interface name to the address of its static function table.
 */
#include "mocap/lumivo/InterfaceTables.h"
#include "mocap/lumivo/Lumivo.h"

#include <cstring>
#include <string_view>

namespace {
constexpr const char* kVersion = "Lumivo 1.0.0 (BVH stream link)";
} // namespace

extern "C" LMX_API const char* LMXGetLumivoVersionString(void) {
    return kVersion;
}

extern "C" LMX_API LMXResult LMXGetGenericInterface(const char* interfaceId, const void** outInterface) {
    using namespace lumivo;
    if (!interfaceId || !outInterface)
        return LMX_E_INVALID_ARGUMENT;
    // The name is read for at most 64 bytes and compared exactly. Any name not listed gives
    // LMX_E_UNKNOWN_INTERFACE and leaves *outInterface untouched.
    const std::string_view id(interfaceId, strnlen(interfaceId, 64));
    const void* table = nullptr;
    if (id == "ILMXSettings_001")
        table = &settingsInterface();
    else if (id == "ILMXApplication_004")
        table = &applicationInterface();
    else if (id == "ILMXAvatar_005")
        table = &avatarInterface();
    else if (id == "ILMXJoint_004")
        table = &jointInterface();
    else if (id == "ILMXCommand_002")
        table = &commandInterface();
    else if (id == "ILMXCalibrateMotionProgress_001")
        table = &progressInterface();
    else
        return LMX_E_UNKNOWN_INTERFACE;
    *outInterface = table;
    return LMX_OK;
}
