#pragma once

#include "mocap/lumivo/Lumivo.h"
#include "retarget/AvatarFrameRecord.h"

namespace oru {

// What reading one avatar update went through.
struct AvatarFrameRead {
    LMXResult avatarCode = LMX_OK; // the frame number or the joint list failed: no joint is present
    LMXResult jointCode = LMX_OK;  // the last failing value read, in the order global rotation,
                                   // global position, local rotation, local position over all joints
};

// Reads one avatar update through the SDK into `frame`, once: the frame number, then for every
// joint of the avatar, in list order, its tag and its global and local rotation and position.
// `frame` is cleared first; a joint whose tag lies in the avatar bone table becomes present.
//
// A joint whose tag cannot be read is skipped (one error line); a tag outside the table is
// skipped (logged once per process: a faulty SDK would repeat it every update). A failed
// value read leaves that value neutral (identity, zero), logs one error line with its code and
// keeps the joint present. The joint list is never read beyond the buffer passed to the SDK.
// Throws nothing but allocation failure; safe on the streaming worker's thread.
AvatarFrameRead readAvatarFrame(const ILMXAvatar_005& avatarInterface, LMXHandle avatar,
                                const ILMXJoint_004& jointInterface, AvatarFrameRecord& frame);

} // namespace oru
