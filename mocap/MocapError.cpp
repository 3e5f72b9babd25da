/*
 * Builds the exception's message from the call name and decimal code; throwIfFailed throws it for
 * any result other than LMX_OK.
 */
#include "mocap/MocapError.h"

namespace oru {

MocapError::MocapError(const std::string& call, LMXResult code)
    : std::runtime_error(call + " failed with code " + std::to_string(code)), code_(code) {}

void throwIfFailed(LMXResult code, const char* call) {
    if (code != LMX_OK) throw MocapError(call, code);
}

} // namespace oru
