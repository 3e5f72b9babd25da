#pragma once

#include "engine/src/resources/BoneEntry.h"
#include "engine/src/resources/RawSkeleton.h"

#include <glm/mat4x4.hpp>

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ilx {

// The skeleton of a skinned mesh: its joints (in bone-list order) and one inverse bind
// matrix per bone.
class Skeleton {
public:
    // Builds the raw skeleton from the bone list (bone 0 the root, every later bone a child of
    // its parent's joint). Null, after one error line, when a bone's parent index is not an
    // earlier bone ("Bone has no parent {}") or the skeleton does not validate
    // ("raw_skeleton is not validate").
    static std::shared_ptr<Skeleton> build(std::vector<BoneEntry> bones);

    const RawSkeleton& rawSkeleton() const { return *rawSkeleton_; }
    const std::shared_ptr<const RawSkeleton>& sharedRawSkeleton() const { return rawSkeleton_; }
    const std::vector<BoneEntry>& bones() const { return bones_; }
    // Bone index of a name (the first bone of that name), or nothing.
    std::optional<int> boneIndex(const std::string& name) const;
    // translation × rotation × scale of each bone's inverse bind transform.
    const std::vector<glm::mat4>& inverseBindMatrices() const { return inverseBindMatrices_; }

private:
    std::shared_ptr<const RawSkeleton> rawSkeleton_;
    std::vector<BoneEntry> bones_;
    std::unordered_map<std::string, int> boneIndices_;
    std::vector<glm::mat4> inverseBindMatrices_;
};

} // namespace ilx
