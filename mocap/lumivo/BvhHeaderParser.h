#pragma once

#include "mocap/lumivo/BvhSkeleton.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace lumivo {

struct BvhHeaderResult {
    std::uint32_t errorCode = 0; // 0, LMX_ERROR_HEADER_MALFORMED or LMX_ERROR_HEADER_TOO_LARGE
    std::string errorText;       // what was wrong, for the log
    BvhSkeleton skeleton;        // valid when errorCode is 0
};

// Parses a BVH header from "HIERARCHY" up to and including "Frames:" / "Frame Time:" (both
// optional; lines after MOTION other than those two are refused). Lines may end in LF, CR or
// CRLF; tokens are separated by spaces or tabs. ROOT and JOINT take the rest of their line as
// the name. Never throws on bad text; at most kMaxBvhJoints joints.
BvhHeaderResult parseBvhHeader(std::string_view text);

} // namespace lumivo
