#pragma once

#include "mocap/lumivo/Lumivo.h"

#include <stdexcept>
#include <string>

namespace oru {

// A mocap SDK call that returned a failure code. The message names the call and carries the
// code in decimal ("ILMXApplication_004 open failed with code 6").
class MocapError : public std::runtime_error {
public:
    MocapError(const std::string& call, LMXResult code);

    LMXResult code() const noexcept { return code_; }

private:
    LMXResult code_;
};

// Throws MocapError naming `call` unless `code` is LMX_OK.
void throwIfFailed(LMXResult code, const char* call);

} // namespace oru
