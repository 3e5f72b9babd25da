#include "mocap/AvatarJointList.h"

#include <algorithm>

namespace oru {

std::vector<LMXHandle> listAvatarJoints(const ILMXAvatar_005& avatarInterface, LMXHandle avatar,
                                        LMXResult& code) {
    uint32_t count = 0;
    code = avatarInterface.joints(nullptr, &count, avatar);
    if (code != LMX_OK) return {};
    std::vector<LMXHandle> joints(std::min(count, kMaxAvatarJoints), 0);
    if (joints.empty()) return joints;
    uint32_t written = static_cast<uint32_t>(joints.size());
    code = avatarInterface.joints(joints.data(), &written, avatar);
    if (code != LMX_OK) return {};
    // The SDK reports the avatar's real count, which may exceed what fitted into the buffer.
    joints.resize(std::min<size_t>(written, joints.size()));
    return joints;
}

} // namespace oru
