#pragma once

#include "mocap/lumivo/Lumivo.h"

#include <vector>

namespace oru {

// More joints than any avatar has; a count beyond it from the SDK is cut to it, so a wrong
// count cannot make the caller allocate without bound.
inline constexpr uint32_t kMaxAvatarJoints = 1024;

// The avatar's joint handles: the count first (null array), then the handles into a buffer of
// that size. The handles kept are never more than the buffer passed, whatever count the second
// call reports. On a failed call returns an empty list and sets `code` to the failure (else
// LMX_OK).
std::vector<LMXHandle> listAvatarJoints(const ILMXAvatar_005& avatarInterface, LMXHandle avatar,
                                        LMXResult& code);

} // namespace oru
